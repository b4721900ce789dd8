const RUNS = /\d+|\D+/g;

/**
 * Natural order: texts are split into runs of digits and runs of other
 * characters; digit runs compare as numbers, other runs by character code.
 * So "Every 50 hours" sorts before "Every 250 hours".
 */
export function naturalCompare(a: string, b: string): number {
  const left = a.match(RUNS) ?? [];
  const right = b.match(RUNS) ?? [];
  for (let i = 0; i < Math.min(left.length, right.length); i += 1) {
    const x = left[i];
    const y = right[i];
    const bothDigits = /^\d/.test(x) && /^\d/.test(y);
    if (bothDigits) {
      // BigInt keeps long digit runs exact.
      const difference = BigInt(x) - BigInt(y);
      if (difference !== 0n) return difference < 0n ? -1 : 1;
    } else if (x !== y) {
      return x < y ? -1 : 1;
    }
  }
  return left.length - right.length;
}
