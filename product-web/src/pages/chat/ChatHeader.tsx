import type { SystemTag } from '../../core/api/records';
import { hasCloudApi } from '../../core/settings/endpoints';
import { SyncNowButton } from './SyncNowButton';
import { SystemSelector } from './SystemSelector';

interface ChatStatusHeaderProps {
  selectedSystemTag: SystemTag | null;
  setSelectedSystemTag: (tag: SystemTag | null) => void;
}

// Padded on wide windows so the frame's floating "Open sidebar" button never covers the selector.
/** The bar above the messages: the system selector and, with a cloud service, the sync button. */
export function ChatStatusHeader({ selectedSystemTag, setSelectedSystemTag }: ChatStatusHeaderProps) {
  return (
    <div className="relative z-10 border-b border-slate-100 bg-white/90 px-4 py-3 backdrop-blur sm:px-6 lg:pl-16">
      <div className="mx-auto flex max-w-[64rem] items-center justify-between gap-3">
        <SystemSelector selected={selectedSystemTag} onSelect={setSelectedSystemTag} />
        {/* Without a cloud service there is nothing to sync with. */}
        {hasCloudApi() && <SyncNowButton />}
      </div>
    </div>
  );
}
