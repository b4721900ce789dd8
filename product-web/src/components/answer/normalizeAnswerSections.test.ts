import { describe, expect, it } from 'vitest';
import { normalizeAnswerSections } from './normalizeAnswerSections';

describe('normalizeAnswerSections', () => {
  it.each([
    ['lower case with a colon', 'issue overview:\nThe pump is noisy.', '### Issue Overview\n\nThe pump is noisy.'],
    ['dash bullet, mixed case', '- most LIKELY causes:\nWorn impeller', '### Most Likely Causes\n\nWorn impeller'],
    ['star bullet, no colon', '* Immediate Checks\nCheck the belt', '### Immediate Checks\n\nCheck the belt'],
    ['trailing spaces after the colon', 'Safety Considerations:   \nIsolate power', '### Safety Considerations\n\nIsolate power'],
    ['hyphenated heading', 'step-by-step troubleshooting\n1. Open', '### Step-by-Step Troubleshooting\n\n1. Open'],
    [
      'blank lines before and after are absorbed',
      'Intro.\n\n\n\nRecommended Next Steps:\n\n\n\nCall a technician.',
      'Intro.\n\n### Recommended Next Steps\n\nCall a technician.',
    ],
    ['heading at the end of the text', 'Text.\nWhen to escalate', 'Text.\n\n### When to Escalate'],
    ['carriage returns removed', '\r\nIssue Overview:\r\nText\r\n', '### Issue Overview\n\nText'],
    [
      'consecutive headings',
      'Issue Overview\nMost Likely Causes\n- fuel',
      '### Issue Overview\n\n### Most Likely Causes\n\n- fuel',
    ],
  ])('turns a heading line into a section heading: %s', (_case, input, expected) => {
    expect(normalizeAnswerSections(input)).toBe(expected);
  });

  it.each([
    ['text after the heading on its line', 'Most likely causes: a blocked filter.'],
    ['text before the heading on its line', 'See Issue Overview'],
    ['already a Markdown heading', '## Issue Overview\nText'],
    ['bold heading', '**Immediate Checks**\nText'],
    ['a heading that is not in the list', 'Background:\nText'],
  ])('leaves the text alone: %s', (_case, input) => {
    expect(normalizeAnswerSections(input)).toBe(input);
  });

  it('treats missing content as empty and trims', () => {
    expect(normalizeAnswerSections(undefined)).toBe('');
    expect(normalizeAnswerSections('  \n plain answer \n ')).toBe('plain answer');
  });
});
