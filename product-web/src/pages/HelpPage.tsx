export default function HelpPage() {
  return (
    <div className="h-full overflow-y-auto bg-slate-50 p-4 md:p-8">
      <h1 className="text-2xl font-semibold text-slate-900">Support &amp; Help</h1>
      <p className="mt-3 text-slate-600">
        This is the help page. You can find FAQs, contact support, or access documentation here.
      </p>
    </div>
  );
}
