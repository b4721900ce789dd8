import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Lazily loaded pages can take a while to import on a busy machine.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => cleanup());

// The app loads the identity client on first use; tests pay for its import
// here, once per file, rather than inside the first test that signs in.
await import('aws-amplify');
await import('aws-amplify/auth');
