import type { ReactNode } from 'react';
import { LifeBuoy } from 'lucide-react';
import { Link } from 'react-router';
import PageShell from '../components/PageShell';
import { PATHS } from '../core/frame/paths';

const Code = ({ children }: { children: ReactNode }) => (
  <code className="break-words rounded bg-slate-100 px-1 py-0.5 font-mono text-[13px] text-slate-800">{children}</code>
);

interface Topic {
  id: string;
  title: string;
  body: ReactNode;
}

// The topics in the order a new owner meets them. Each says what to do and
// what the app shows, in the words its pages use.
const TOPICS: Topic[] = [
  {
    id: 'manuals',
    title: 'Adding manuals',
    body: (
      <>
        <p>
          Open <strong>Upload</strong> in the sidebar. Choose the <strong>Category</strong> first (the system the manual
          belongs to), then drop files on the upload area or click it to choose them. PDF, DOCX and TXT files up to
          50 MB are taken; the same file uploaded twice is kept once.
        </p>
        <p>Each document shows how far its text has been read:</p>
        <ul>
          <li>
            <strong>Pending</strong>: waiting to be read. <strong>Indexing</strong>: being read; scanned pages are read
            by text recognition (OCR), which takes longer.
          </li>
          <li>
            <strong>Complete</strong>: the whole text was read and the assistant can use it.
          </li>
          <li>
            <strong>Partial</strong> or <strong>Unreadable</strong>: some or none of the text could be read; the reason
            is shown under the status. The file is kept, but the assistant only knows what was read.
          </li>
          <li>
            <strong>Refused</strong>: the file was not taken (too large, wrong type, or the service could not store it).
            It is not in the library; dismiss the line once you have read why.
          </li>
        </ul>
        <p>Maintenance tasks are drafted from a new manual's schedules; see Invoices, records and drafts below.</p>
      </>
    ),
  },
  {
    id: 'assistant',
    title: 'Asking the assistant',
    body: (
      <>
        <p>
          Type a question in the chat, in your own words (“engine alarm keeps going off”, “how do I store the
          watermaker”). The system selector above the box narrows the search to one system. Answers are built from your
          own documents and records, and each cites where it comes from as <em>(file, p. N)</em>.
        </p>
        <p>
          Click a citation in the text, or a chip under <strong>Referenced Material</strong>, to open the document at that
          page with the cited passage marked. When nothing in your library answers the question, the assistant says so
          rather than guessing.
        </p>
      </>
    ),
  },
  {
    id: 'invoices',
    title: 'Invoices, records and drafts',
    body: (
      <>
        <p>
          <strong>Maintain</strong> in the sidebar opens the maintenance history. <strong>New Service Entry</strong> takes a
          record by hand, or reads an uploaded invoice (PDF, DOCX or TXT) and fills in the fields it finds: check them and
          press <strong>Commit to Record</strong>. Invoice dates are read day first (14/03/2026 is 14 March).
        </p>
        <p>
          <strong>Review Drafts</strong> lists the tasks drafted from your manuals. Accept the ones you want (edit the interval first if
          needed) and delete the rest; only accepted tasks reach the checklist and the calendar.
        </p>
      </>
    ),
  },
  {
    id: 'checklist',
    title: 'Checklist, calendar and engine hours',
    body: (
      <>
        <p>
          <strong>Tasks &amp; Calendar</strong> shows what is due: the checklist lists tasks by urgency, the calendar by
          day. Marking a task complete records it in the history and moves its next due date.
        </p>
        <p>
          Tasks with an interval in engine hours are due by whichever comes first, the date or the hours. Enter the hours
          the meter shows in the engine-hours box on the checklist; a reading lower than the last one is refused unless
          you tick <strong>New meter</strong>.
        </p>
        <p>Reminders of tasks due soon appear as notifications while the app runs; switch them off in Settings.</p>
      </>
    ),
  },
  {
    id: 'servicelogs',
    title: 'Service logs',
    body: (
      <p>
        <strong>Service Logs</strong> (in the maintenance pages) keep what a technician or you did on a system: the date,
        who did it, the work and the parts. The assistant searches them too, so “who serviced the windlass” finds the log.
      </p>
    ),
  },
  {
    id: 'offline',
    title: 'Offline accounts and working offline',
    body: (
      <>
        <p>
          Everything you add is kept on this computer by the local service, which works without any network. An offline
          account (made with <strong>Create an offline account</strong> on the sign-in page) exists on this computer
          only.
        </p>
        <p>
          When a cloud service is set up for this installation, the sidebar shows whether it answers:{' '}
          <strong>Online</strong> while it does, <strong>Offline</strong> when it does not; the app then carries on with
          the copy on this computer. Without a cloud service the sidebar says <strong>This computer only</strong>.
        </p>
      </>
    ),
  },
  {
    id: 'sync',
    title: 'Sync and conflicting copies',
    body: (
      <>
        <p>
          With a cloud service, <strong>Run Sync</strong> in Settings sends what changed here and brings what changed
          elsewhere; <strong>Automatic Sync</strong> does it in the background. <strong>Sync for offline use</strong> in
          the sidebar downloads your documents so the assistant can use them without a connection.
        </p>
        <p>
          When the same record was changed on two computers before they synced, both versions are kept: the cloud's
          stays as it is, and this computer's becomes a new record marked <strong>(conflicting copy)</strong>. Compare the
          two and delete the one you do not want.
        </p>
      </>
    ),
  },
  {
    id: 'data',
    title: 'Where your data and logs are',
    body: (
      <>
        <p>
          Your documents, records and chats are in <Code>~/.local/share/Keelory</Code> (or{' '}
          <Code>$XDG_DATA_HOME/Keelory</Code>): the database <Code>keelory.db</Code> and the uploaded files in{' '}
          <Code>files/</Code>. Back up that folder to keep everything.
        </p>
        <p>
          If something goes wrong, the logs are in <Code>~/.local/state/Keelory/logs/</Code> (or{' '}
          <Code>$XDG_STATE_HOME/Keelory/logs/</Code>): <Code>keelory-ai-desktop.log</Code> for the window and{' '}
          <Code>keelory-api.log</Code> for the local service, with older lines in the files ending in .1, .2 and .3. They
          never hold passwords, sign-in tokens or the text of your documents.
        </p>
      </>
    ),
  },
  {
    id: 'password',
    title: 'Resetting a password',
    body: (
      <>
        <p>An offline account's password is set again from a terminal on this computer (your data stays):</p>
        <pre className="overflow-x-auto rounded-lg bg-slate-900 px-3 py-2 font-mono text-[13px] text-slate-100">
          /usr/lib/keelory-ai-desktop/keelory-api/keelory-api user password you@example.com --password-stdin
        </pre>
        <p>
          Type the new password (at least 8 characters) and press Enter, then sign in with it. A cloud account's
          password is changed with the cloud service; this computer takes the new one at the next sign-in while online.
        </p>
      </>
    ),
  },
];

/** The help page: how to use each part of the app. Reached from the sidebar, with F1, and from the sign-in page. */
export default function HelpPage({ signedOut = false }: { signedOut?: boolean }) {
  return (
    <PageShell title="Help" subtitle="How to use Keelory AI. Press F1 anywhere to come back here." icon={LifeBuoy} iconClassName="bg-teal-600" bodyClassName="max-w-[56rem]">
      {signedOut && (
        <p className="mb-6">
          <Link to={PATHS.login} className="font-semibold text-teal-700 underline hover:text-teal-900">
            Back to sign in
          </Link>
        </p>
      )}
      <nav aria-label="Help topics" className="mb-6 flex flex-wrap gap-2">
        {TOPICS.map((topic) => (
          <a
            key={topic.id}
            href={`#${topic.id}`}
            onClick={(event) => {
              // The router owns the address; scroll without changing it.
              event.preventDefault();
              document.getElementById(topic.id)?.scrollIntoView({ block: 'start' });
            }}
            className="rounded-full bg-white px-3 py-1.5 text-sm font-medium text-slate-700 ring-1 ring-slate-200 hover:bg-slate-100"
          >
            {topic.title}
          </a>
        ))}
      </nav>
      <div className="space-y-4">
        {TOPICS.map((topic) => (
          <section
            key={topic.id}
            id={topic.id}
            aria-labelledby={`${topic.id}-title`}
            className="scroll-mt-4 rounded-2xl border border-slate-200 bg-white p-5 shadow-sm"
          >
            <h2 id={`${topic.id}-title`} className="mb-2 text-lg font-semibold text-slate-900">
              {topic.title}
            </h2>
            <div className="space-y-2 text-[15px] leading-7 text-slate-700 [&_li]:ml-5 [&_li]:list-disc [&_ul]:space-y-1">
              {topic.body}
            </div>
          </section>
        ))}
      </div>
    </PageShell>
  );
}
