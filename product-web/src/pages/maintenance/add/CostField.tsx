import { useState } from 'react';
import { parseCost } from './entryForm';

interface CostFieldProps {
  value: number;
  onChange: (value: number) => void;
  className: string;
}

/**
 * Shows empty while the cost is 0, yet keeps the user's own text while they
 * type ("0.", "0.5") so that a leading zero can be typed at all.
 */
export function CostField({ value, onChange, className }: CostFieldProps) {
  const [text, setText] = useState(value === 0 ? '' : String(value));
  const [shownFor, setShownFor] = useState(value);
  if (value !== shownFor) {
    // The cost was set from outside (an invoice): show the new value.
    setShownFor(value);
    if (parseCost(text) !== value) setText(value === 0 ? '' : String(value));
  }
  return (
    <input
      id="entry-cost"
      type="number"
      step="0.01"
      inputMode="decimal"
      placeholder="0.00"
      value={text}
      onChange={(event) => {
        const next = parseCost(event.target.value);
        setText(event.target.value);
        setShownFor(next);
        onChange(next);
      }}
      className={className}
    />
  );
}
