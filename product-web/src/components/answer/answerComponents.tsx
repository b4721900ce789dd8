import { Children, isValidElement, useContext, type ComponentPropsWithoutRef, type JSX } from 'react';
import type { Components, ExtraProps } from 'react-markdown';
import { CitationContext, parseCitationHref } from './citationLinks';
import { ItemNumberContext, ListKindContext } from './listContext';

type Props<Tag extends keyof JSX.IntrinsicElements> = ComponentPropsWithoutRef<Tag> & ExtraProps;

function SectionLabel({ children }: Props<'h3'>) {
  return (
    <h3 className="mt-6 mb-3 inline-block rounded-lg bg-teal-50 px-3 py-1.5 text-xs font-bold uppercase tracking-[0.14em] text-teal-800 first:mt-0">
      {children}
    </h3>
  );
}

function Paragraph({ children }: Props<'p'>) {
  return <p className="my-3 text-[15px] leading-7 text-slate-700 first:mt-0 last:mb-0">{children}</p>;
}

function UnorderedList({ children }: Props<'ul'>) {
  return (
    <ListKindContext.Provider value="unordered">
      <ul className="my-3 space-y-2">{children}</ul>
    </ListKindContext.Provider>
  );
}

// The Markdown's own start number is ignored: items are numbered by position.
function OrderedList({ children }: Props<'ol'>) {
  let position = 0;
  const numbered = Children.map(children, (child) =>
    isValidElement(child) ? <ItemNumberContext.Provider value={++position}>{child}</ItemNumberContext.Provider> : child,
  );
  return (
    <ListKindContext.Provider value="ordered">
      <ol className="my-3 list-none space-y-2.5 p-0">{numbered}</ol>
    </ListKindContext.Provider>
  );
}

function ListItem({ children }: Props<'li'>) {
  const kind = useContext(ListKindContext);
  const number = useContext(ItemNumberContext);
  if (kind === 'ordered') {
    return (
      <li className="flex gap-3 rounded-xl border border-slate-200 bg-slate-50/60 px-4 py-3 text-[15px] leading-7 text-slate-700">
        <span className="mt-0.5 flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-slate-900 text-xs font-semibold text-white">
          {number}
        </span>
        <div className="min-w-0 flex-1 [&>p]:my-1">{children}</div>
      </li>
    );
  }
  return (
    <li className="flex gap-3 text-[15px] leading-7 text-slate-700">
      <span className="mt-[0.7rem] h-1.5 w-1.5 shrink-0 rounded-full bg-teal-500" aria-hidden="true" />
      <div className="min-w-0 flex-1 [&>p]:my-1">{children}</div>
    </li>
  );
}

function Link({ children, href }: Props<'a'>) {
  const openCitation = useContext(CitationContext);
  const citation = parseCitationHref(href);
  if (citation && openCitation) {
    return (
      <button
        type="button"
        title="Open this page"
        onClick={() => openCitation(citation.index, citation.page)}
        className="inline cursor-pointer p-0 text-left font-medium text-teal-700 underline decoration-teal-300 underline-offset-2 hover:text-teal-900"
      >
        {children}
      </button>
    );
  }
  return (
    <a href={href} target="_blank" rel="noreferrer" className="font-medium text-teal-700 underline underline-offset-2 hover:text-teal-900">
      {children}
    </a>
  );
}

function Preformatted({ children }: Props<'pre'>) {
  return (
    <pre className="my-3 overflow-x-auto rounded-xl bg-slate-900 px-4 py-3 font-mono text-[13px] leading-6 text-slate-100 [&_code]:bg-transparent [&_code]:p-0 [&_code]:text-inherit">
      {children}
    </pre>
  );
}

function InlineCode({ children }: Props<'code'>) {
  return <code className="rounded-md bg-slate-100 px-1.5 py-0.5 font-mono text-[13px] text-slate-800">{children}</code>;
}

function Strong({ children }: Props<'strong'>) {
  return <strong className="font-semibold text-slate-900">{children}</strong>;
}

/** How an assistant answer draws each Markdown element. */
export const answerComponents: Components = {
  h3: SectionLabel,
  p: Paragraph,
  ul: UnorderedList,
  ol: OrderedList,
  li: ListItem,
  a: Link,
  pre: Preformatted,
  code: InlineCode,
  strong: Strong,
};
