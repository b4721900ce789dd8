import type { ReactNode } from 'react';

interface ModalProps {
  labelledBy: string;
  children: ReactNode;
  /** Stacking order; the error dialog sits above the others. */
  layer?: 'base' | 'top';
  className?: string;
}

/** A dialog over a dimmed, blurred backdrop; a click on the backdrop does nothing on purpose. */
export function Modal({ labelledBy, children, layer = 'base', className = '' }: ModalProps) {
  return (
    <div
      className={`fixed inset-0 flex items-center justify-center bg-slate-900/50 p-4 backdrop-blur-sm ${layer === 'top' ? 'z-[60]' : 'z-50'}`}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        className={`w-full rounded-2xl bg-white p-6 shadow-2xl ${className}`}
      >
        {children}
      </div>
    </div>
  );
}
