import { BookOpen, CalendarClock, HardDrive, Lock, MessageSquareText, Wrench, type LucideIcon } from 'lucide-react';

export interface FeatureCard {
  title: string;
  text: string;
  footer: string;
  icon: LucideIcon;
  dark?: boolean;
}

// Each card says what the app does today, in the words of its own pages.
export const FEATURE_CARDS: FeatureCard[] = [
  {
    title: 'Your Manuals',
    text: 'Upload PDF, DOCX and TXT manuals; scanned pages are read by text recognition. Maintenance tasks are drafted from their schedules for you to review.',
    footer: 'Documents',
    icon: BookOpen,
  },
  {
    title: 'Ask in Plain Words',
    text: 'Ask about your vessel as you would a mechanic. Answers come from your own documents and records, and each cites the file and page it comes from.',
    footer: 'Assistant',
    icon: MessageSquareText,
    dark: true,
  },
  {
    title: 'Service History',
    text: 'Keep maintenance records, invoices and service logs in one history; print it or save it as a PDF. Due tasks show on a checklist and a calendar.',
    footer: 'Maintenance',
    icon: Wrench,
  },
];

export const TRUST_LABELS: { label: string; icon: LucideIcon }[] = [
  { label: 'Works Offline', icon: HardDrive },
  { label: 'Kept on This Computer', icon: Lock },
  { label: 'Cited Answers', icon: MessageSquareText },
  { label: 'Due-Task Reminders', icon: CalendarClock },
];
