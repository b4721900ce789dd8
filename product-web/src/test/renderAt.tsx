import type { ReactElement } from 'react';
import { render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router';
import { LocationProbe } from './LocationProbe';

/** Renders `element` on the route `path` at `address`, with a probe of where navigation leads. */
export function renderAt(element: ReactElement, { path = '/', address = path }: { path?: string; address?: string } = {}) {
  const user = userEvent.setup();
  render(
    <MemoryRouter initialEntries={[address]}>
      <Routes>
        <Route path={path} element={element} />
        <Route path="*" element={null} />
      </Routes>
      <LocationProbe />
    </MemoryRouter>,
  );
  return user;
}
