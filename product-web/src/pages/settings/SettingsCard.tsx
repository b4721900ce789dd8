import type { ComponentType, ReactNode } from 'react';

interface SettingsCardProps {
  title: string;
  icon: ComponentType<{ className?: string }>;
  children: ReactNode;
  tone?: 'light' | 'dark';
}

export function SettingsCard({ title, icon: Icon, children, tone = 'light' }: SettingsCardProps) {
  const dark = tone === 'dark';
  return (
    <section
      aria-label={title}
      className={`rounded-2xl p-6 shadow-sm ${dark ? 'bg-slate-900 text-white' : 'border border-slate-200 bg-white'}`}
    >
      <h2 className={`mb-5 flex items-center gap-2 text-base font-semibold ${dark ? 'text-white' : 'text-slate-900'}`}>
        <Icon className={`h-5 w-5 ${dark ? 'text-teal-400' : 'text-teal-600'}`} aria-hidden="true" />
        {title}
      </h2>
      {children}
    </section>
  );
}
