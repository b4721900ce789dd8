import { Component, type ErrorInfo, type ReactNode } from 'react';

interface ErrorBoundaryState {
  failed: boolean;
}

/** Keeps one message that cannot be drawn from taking the whole conversation down with it. */
export class ErrorBoundary extends Component<{ children: ReactNode }, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): ErrorBoundaryState {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error('ErrorBoundary caught a rendering error:', error, info);
  }

  render(): ReactNode {
    if (this.state.failed) {
      return <p className="text-xs italic text-slate-400">[Message could not be rendered]</p>;
    }
    return this.props.children;
  }
}
