/** The section headings the assistant writes its answers under, in their canonical spelling. */
export const ANSWER_SECTION_HEADINGS = [
  'Issue Overview',
  'Most Likely Causes',
  'Immediate Checks',
  'Step-by-Step Troubleshooting',
  'Safety Considerations',
  'Recommended Next Steps',
  'When to Escalate',
] as const;

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A heading alone on its line, optionally bulleted and followed by a colon. The
// greedy `\s*` runs swallow the blank lines around it; the lookahead makes the
// trailing run give back exactly one line feed.
const headingPatterns = ANSWER_SECTION_HEADINGS.map(
  (heading) =>
    [
      new RegExp(`(?:^|\\n)\\s*(?:[-*]\\s*)?${escapeRegExp(heading)}:?\\s*(?=\\n|$)`, 'gi'),
      heading,
    ] as const,
);

/** Turns the assistant's plain section-heading lines into level-3 Markdown headings. */
export function normalizeAnswerSections(content: string | null | undefined): string {
  let text = (content ?? '').replace(/\r/g, '').trim();
  for (const [pattern, heading] of headingPatterns) {
    text = text.replace(pattern, `\n\n### ${heading}\n`);
  }
  return text.trim();
}
