import { Database, Globe, Lock, Search, Archive, UploadCloud, type LucideIcon } from 'lucide-react';

export interface FeatureCard {
  title: string;
  text: string;
  footer: string;
  icon: LucideIcon;
  dark?: boolean;
}

export const FEATURE_CARDS: FeatureCard[] = [
  {
    title: 'Data Ingestion',
    text: 'Upload manuals, service sheets, and technical notes so your team can search and reuse knowledge quickly.',
    footer: 'Fast Uploads',
    icon: UploadCloud,
  },
  {
    title: 'Vector Search',
    text: 'Ask plain-language questions and find exact answers across vessel systems and maintenance records.',
    footer: 'System Aware',
    icon: Search,
    dark: true,
  },
  {
    title: 'Audit Archive',
    text: 'Maintain a detailed, exportable service history linked to specific vessel systems for insurance and resale validation.',
    footer: 'Immutable Logs',
    icon: Archive,
  },
];

export const TRUST_LABELS: { label: string; icon: LucideIcon }[] = [
  { label: 'Secure Sign-In', icon: Lock },
  { label: 'Crew Access', icon: Globe },
  { label: 'Service History', icon: Database },
  { label: 'Smart Search', icon: Search },
];
