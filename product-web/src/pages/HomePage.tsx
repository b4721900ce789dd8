import { ArrowRight } from 'lucide-react';
import { useNavigate } from 'react-router';
import PageShell from '../components/PageShell';
import { PATHS } from '../core/frame/paths';
import { FEATURE_CARDS, TRUST_LABELS } from './home/homeContent';

/** The fixed welcome page: it loads nothing, says what the app does, and leads into the chat and the documents. */
export default function HomePage() {
  const navigate = useNavigate();
  return (
    <PageShell className="relative min-h-[calc(100vh-7rem)] overflow-x-hidden md:min-h-[calc(100vh-3rem)]">
      <div className="pointer-events-none absolute -right-24 -top-24 h-96 w-96 rounded-full bg-blue-300/30 blur-3xl" aria-hidden="true" />
      <div className="pointer-events-none absolute -bottom-24 -left-24 h-96 w-96 rounded-full bg-slate-300/40 blur-3xl" aria-hidden="true" />
      <div className="relative mx-auto flex max-w-[72rem] flex-col items-center gap-8 py-8 text-center">
        <span className="inline-flex items-center gap-2 rounded-full bg-slate-900 px-4 py-1.5 text-xs font-semibold text-white">
          <span className="h-2 w-2 animate-pulse rounded-full bg-blue-400" aria-hidden="true" />
          For Owners and Crews
        </span>
        <div className="rounded-3xl bg-white p-5 shadow-lg transition-transform duration-300 hover:scale-105">
          <img src="/Logo_Blue.png" alt="Keelory AI Logo" className="h-20 w-auto" />
        </div>
        <h1 className="text-4xl font-bold tracking-tight text-slate-900 md:text-6xl">
          Technical Intelligence <br />
          <span className="bg-gradient-to-r from-blue-600 to-teal-500 bg-clip-text text-transparent">For Your Vessel.</span>
        </h1>
        <p className="max-w-2xl text-lg text-slate-600">
          Keep your vessel's manuals, maintenance records and service logs on this computer, see what is due, and ask
          questions answered from your own documents, with or without a connection.
        </p>
        <div className="flex w-full flex-col justify-center gap-3 sm:w-auto sm:flex-row">
          <button
            type="button"
            onClick={() => navigate(PATHS.chat)}
            className="group inline-flex items-center justify-center gap-2 rounded-xl bg-slate-900 px-6 py-3 font-semibold text-white hover:bg-slate-800"
          >
            Ask the Assistant
            <ArrowRight className="h-4 w-4 transition-transform group-hover:translate-x-1" aria-hidden="true" />
          </button>
          <button
            type="button"
            onClick={() => navigate(PATHS.documents)}
            className="inline-flex items-center justify-center rounded-xl border border-slate-300 bg-white px-6 py-3 font-semibold text-slate-800 hover:bg-slate-50"
          >
            Manage Documents
          </button>
        </div>
        <div className="grid w-full gap-4 text-left lg:grid-cols-3">
          {FEATURE_CARDS.map(({ title, text, footer, icon: Icon, dark }) => (
            <article
              key={title}
              className={`flex flex-col gap-3 rounded-2xl p-6 shadow-sm transition-transform duration-300 hover:-translate-y-1 ${
                dark ? 'bg-slate-900 text-white' : 'border border-slate-200 bg-white text-slate-900'
              }`}
            >
              <Icon className={`h-6 w-6 ${dark ? 'text-teal-300' : 'text-blue-600'}`} aria-hidden="true" />
              <h2 className="text-lg font-semibold">{title}</h2>
              <p className={`text-sm ${dark ? 'text-slate-300' : 'text-slate-600'}`}>{text}</p>
              <span className={`mt-auto text-xs font-semibold uppercase tracking-wider ${dark ? 'text-teal-300' : 'text-slate-400'}`}>
                {footer}
              </span>
            </article>
          ))}
        </div>
        <div className="grid w-full grid-cols-2 gap-4 rounded-2xl border border-slate-200 bg-white/70 p-4 md:grid-cols-4">
          {TRUST_LABELS.map(({ label, icon: Icon }) => (
            <span key={label} className="flex items-center justify-center gap-2 text-sm font-medium text-slate-600">
              <Icon className="h-4 w-4 text-slate-400" aria-hidden="true" />
              {label}
            </span>
          ))}
        </div>
        <footer className="flex flex-col items-center gap-2 pt-4">
          <span className="text-xs font-semibold uppercase tracking-[0.3em] text-slate-500">Keelory AI</span>
          <span className="flex items-center gap-2 text-xs text-slate-400 opacity-70">
            <img src="/Logo_Blue.png" alt="Logo" className="h-4 w-auto grayscale" />
            Maintenance Assistant
          </span>
        </footer>
      </div>
    </PageShell>
  );
}
