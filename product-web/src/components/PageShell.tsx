import type { ComponentType, ReactNode } from 'react';

export interface PageShellProps {
  title?: string;
  subtitle?: string;
  icon?: ComponentType<{ className?: string }>;
  iconClassName?: string;
  actions?: ReactNode;
  children?: ReactNode;
  className?: string;
  bodyClassName?: string;
}

/** The shared page surface: a scrolling area with an optional header above the body. */
export default function PageShell({
  title,
  subtitle,
  icon: Icon,
  iconClassName = 'bg-slate-900',
  actions,
  children,
  className = '',
  bodyClassName = '',
}: PageShellProps) {
  const hasHeader = Boolean(title || subtitle || actions);
  return (
    <div
      className={`thin-scrollbar h-full overflow-y-auto bg-slate-50 p-4 font-sans md:p-8 ${className}`}
      data-testid="page-shell"
    >
      {hasHeader && (
        <header className="mb-6 flex flex-col gap-4 border-b border-slate-200 pb-4 md:flex-row md:items-end md:justify-between">
          <div className="flex items-center gap-3">
            {title && Icon && (
              <span className={`flex h-10 w-10 items-center justify-center rounded-xl ${iconClassName}`}>
                <Icon className="h-5 w-5 text-white" />
              </span>
            )}
            {title && (
              <div>
                <h1 className="text-xl font-semibold text-slate-900 md:text-2xl">{title}</h1>
                {subtitle && <p className="text-sm text-slate-500">{subtitle}</p>}
              </div>
            )}
          </div>
          {actions && <div className="flex flex-row items-center gap-2">{actions}</div>}
        </header>
      )}
      <div className={bodyClassName}>{children}</div>
    </div>
  );
}
