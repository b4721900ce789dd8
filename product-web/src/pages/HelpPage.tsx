export default function HelpPage() {
  return (
    <div className="h-full overflow-y-auto bg-slate-50 p-4 md:p-8">
      <h1 className="text-2xl font-semibold text-slate-900">Support &amp; Help</h1>
      <p className="mt-3 text-slate-600">
        This is the help page. You can find FAQs, contact support, or access documentation here.
      </p>
      <h2 className="mt-6 text-lg font-semibold text-slate-900">Logs</h2>
      <p className="mt-2 text-slate-600">
        If something goes wrong, please send us the log files of the desktop application. They
        are in the folder <code className="font-mono text-sm">~/.local/state/Keelory/logs</code>{" "}
        (or <code className="font-mono text-sm">$XDG_STATE_HOME/Keelory/logs</code> when that is
        set): <code className="font-mono text-sm">keelory-ai-desktop.log</code> for the window and{" "}
        <code className="font-mono text-sm">keelory-api.log</code> for the local server, with older
        lines in the files ending in .1, .2 and .3. They never hold passwords, sign-in tokens or
        the text of your documents.
      </p>
    </div>
  );
}
