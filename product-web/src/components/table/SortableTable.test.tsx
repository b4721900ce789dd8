import { useState } from 'react';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { naturalCompare } from './naturalOrder';
import { SortableTable, type SortableColumn } from './SortableTable';

describe('naturalCompare', () => {
  it.each([
    ['Every 50 hours', 'Every 250 hours', -1],
    ['item2', 'item10', -1],
    ['B', 'a', -1],
    ['', 'a', -1],
    ['2027-01-09', '2027-01-10', -1],
    ['same', 'same', 0],
    ['12345678901234567890', '12345678901234567891', -1],
  ])('%s before %s', (a, b, sign) => {
    expect(Math.sign(naturalCompare(a, b))).toBe(sign);
    expect(Math.sign(naturalCompare(b, a)) + 0).toBe(-sign + 0);
  });
});

interface Row {
  id: number;
  name?: string;
  group: string;
}

const columns: SortableColumn<Row>[] = [
  { id: 'name', header: 'Name', sortText: (row) => row.name, cell: (row) => row.name ?? '' },
  { id: 'group', header: 'Group', sortText: (row) => row.group, cell: (row) => row.group },
  { id: 'actions', header: 'Actions', cell: () => 'x' },
];

const first: Row[] = [
  { id: 1, name: 'Pump 10', group: 'b' },
  { id: 2, name: 'Pump 9', group: 'a' },
  { id: 3, group: 'b' },
  { id: 4, name: 'Filter', group: 'a' },
];

function Harness() {
  const [rows, setRows] = useState(first);
  return (
    <>
      <button type="button" onClick={() => setRows([...first])}>
        Reload
      </button>
      <SortableTable columns={columns} rows={rows} rowKey={(row) => String(row.id)} />
    </>
  );
}

const ids = () =>
  screen
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell')[0].textContent);
const header = (name: RegExp) => screen.getByRole('button', { name });

describe('SortableTable', () => {
  it('cycles ascending, descending and received order, with the marks, in natural order', () => {
    render(<Harness />);
    expect(ids()).toEqual(['Pump 10', 'Pump 9', '', 'Filter']);
    fireEvent.click(header(/^Name/));
    expect(header(/^Name/)).toHaveTextContent('Name ^');
    expect(ids()).toEqual(['', 'Filter', 'Pump 9', 'Pump 10']);
    fireEvent.click(header(/^Name/));
    expect(header(/^Name/)).toHaveTextContent('Name v');
    expect(ids()).toEqual(['Pump 10', 'Pump 9', 'Filter', '']);
    fireEvent.click(header(/^Name/));
    expect(header(/^Name/)).toHaveTextContent(/^Name$/);
    expect(ids()).toEqual(['Pump 10', 'Pump 9', '', 'Filter']);
    expect(screen.queryByRole('button', { name: /Actions/ })).toBeNull();
  });

  it('replaces the sort on a plain click, adds a key on a shift-click, and starts over on a new list', () => {
    render(<Harness />);
    fireEvent.click(header(/^Name/));
    fireEvent.click(header(/^Group/));
    expect(header(/^Name/)).toHaveTextContent(/^Name$/);
    // Group a first, received order within a group.
    expect(ids()).toEqual(['Pump 9', 'Filter', 'Pump 10', '']);

    fireEvent.click(header(/^Name/), { shiftKey: true });
    expect(ids()).toEqual(['Filter', 'Pump 9', '', 'Pump 10']);
    fireEvent.click(header(/^Name/), { shiftKey: true });
    expect(header(/^Group/)).toHaveTextContent('Group ^');
    expect(header(/^Name/)).toHaveTextContent('Name v');
    expect(ids()).toEqual(['Pump 9', 'Filter', 'Pump 10', '']);

    fireEvent.click(screen.getByRole('button', { name: 'Reload' }));
    expect(ids()).toEqual(['Pump 10', 'Pump 9', '', 'Filter']);
    expect(header(/^Group/)).toHaveTextContent(/^Group$/);
  });
});
