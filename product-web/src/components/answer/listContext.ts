import { createContext } from 'react';

export type ListKind = 'ordered' | 'unordered';

/** The kind of the list an item belongs to. */
export const ListKindContext = createContext<ListKind>('unordered');

/** An ordered item's number: its position among its list's items, from 1. */
export const ItemNumberContext = createContext(0);
