const ACCEPTED_TYPES: readonly string[] = [
  'application/pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'text/plain',
];
const ACCEPTED_ENDINGS: readonly string[] = ['.pdf', '.docx', '.txt'];

/** What the file chooser offers. */
export const FILE_CHOOSER_ACCEPT = ACCEPTED_ENDINGS.join(',');

export const REFUSED_FILES_MESSAGE = 'Only .pdf, .docx, and .txt files are allowed.';

function endingOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : `.${name.slice(dot + 1).toLowerCase()}`;
}

/** A file is accepted by its media type, or else by the ending of its name (browsers often leave the type empty). */
export function isAcceptedFile(file: Pick<File, 'name' | 'type'>): boolean {
  if (ACCEPTED_TYPES.includes(file.type)) return true;
  const ending = endingOf(file.name);
  return ending !== null && ACCEPTED_ENDINGS.includes(ending);
}

/** Splits the files in the order given. */
export function sortOutFiles<T extends Pick<File, 'name' | 'type'>>(files: readonly T[]): { accepted: T[]; refused: T[] } {
  const accepted: T[] = [];
  const refused: T[] = [];
  for (const file of files) (isAcceptedFile(file) ? accepted : refused).push(file);
  return { accepted, refused };
}
