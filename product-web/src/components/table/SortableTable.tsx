import { useState, type ReactNode } from 'react';
import {
  constructSortFn,
  createColumnHelper,
  createSortedRowModel,
  rowSortingFeature,
  tableFeatures,
  useTable,
  type SortingState,
} from '@tanstack/react-table';
import { naturalCompare } from './naturalOrder';

export interface SortableColumn<T extends object> {
  id: string;
  header: string;
  /** The text a sortable column sorts on; columns without one do not sort. */
  sortText?: (row: T) => string | null | undefined;
  cell: (row: T) => ReactNode;
  headerClassName?: string;
  cellClassName?: string;
}

interface SortableTableProps<T extends object> {
  columns: readonly SortableColumn<T>[];
  /** A new list (a new array) clears the sort: rows return to the order received. */
  rows: readonly T[];
  rowKey: (row: T) => string;
  rowClassName?: (row: T) => string;
  /** Rendered in place of body rows, e.g. while loading or when nothing matches. */
  emptyBody?: ReactNode;
  caption?: string;
  className?: string;
  /** Horizontal cell padding; tables with many columns use less. */
  cellPadding?: string;
}

const naturalSort = constructSortFn({
  sort: (a: unknown, b: unknown) => naturalCompare(String(a ?? ''), String(b ?? '')),
});

const features = tableFeatures({
  rowSortingFeature,
  sortedRowModel: createSortedRowModel(),
  sortFns: { natural: naturalSort },
});

const MARKS = { asc: ' ^', desc: ' v' } as const;

/**
 * A table whose headers sort: a click cycles ascending, descending, received
 * order; a shift-click adds the column as a further key. Sorting only changes
 * what is shown, never the list itself.
 */
export function SortableTable<T extends object>({
  columns,
  rows,
  rowKey,
  rowClassName,
  emptyBody,
  caption,
  className = '',
  cellPadding = 'px-4',
}: SortableTableProps<T>) {
  // The sort belongs to the list it was made on; a new list starts unsorted.
  const [sortOf, setSortOf] = useState<{ rows: readonly T[]; sorting: SortingState }>({ rows, sorting: [] });
  const sorting = sortOf.rows === rows ? sortOf.sorting : [];

  const [tableColumns] = useState(() => {
    const helper = createColumnHelper<typeof features, T>();
    return helper.columns(
      columns.map((column) =>
        helper.accessor((row: T) => column.sortText?.(row) ?? '', {
          id: column.id,
          header: column.header,
          enableSorting: column.sortText !== undefined,
          sortDescFirst: false,
          sortFn: 'natural',
        }),
      ),
    );
  });

  const table = useTable({
    features,
    columns: tableColumns,
    data: rows as T[],
    state: { sorting },
    onSortingChange: (updater) =>
      setSortOf({ rows, sorting: typeof updater === 'function' ? updater(sorting) : updater }),
    getRowId: (row: T) => rowKey(row),
  });

  const byId = new Map(columns.map((column) => [column.id, column]));
  const bodyRows = table.getRowModel().rows;

  return (
    <table className={className}>
      {caption && <caption className="sr-only">{caption}</caption>}
      <thead className="bg-slate-50">
        {table.getHeaderGroups().map((group) => (
          <tr key={group.id}>
            {group.headers.map((header) => {
              const column = byId.get(header.column.id);
              const direction = header.column.getIsSorted();
              const label = `${column?.header ?? ''}${direction ? MARKS[direction] : ''}`;
              const thClass = `${cellPadding} py-3 text-left text-xs font-semibold uppercase tracking-wider text-slate-500 ${column?.headerClassName ?? ''}`;
              return (
                <th
                  key={header.id}
                  className={thClass}
                  aria-sort={direction === 'asc' ? 'ascending' : direction === 'desc' ? 'descending' : undefined}
                >
                  {header.column.getCanSort() ? (
                    <button
                      type="button"
                      onClick={header.column.getToggleSortingHandler()}
                      title="Sort (shift-click to add a further key)"
                      className="text-left uppercase tracking-wider hover:text-slate-900"
                    >
                      {label}
                    </button>
                  ) : (
                    label
                  )}
                </th>
              );
            })}
          </tr>
        ))}
      </thead>
      <tbody className="divide-y divide-slate-100">
        {bodyRows.length === 0 && emptyBody}
        {bodyRows.map((row) => (
          <tr key={row.id} className={rowClassName?.(row.original) ?? ''}>
            {columns.map((column) => (
              <td key={column.id} className={`${cellPadding} py-3 align-top text-sm text-slate-700 ${column.cellClassName ?? ''}`}>
                {column.cell(row.original)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
