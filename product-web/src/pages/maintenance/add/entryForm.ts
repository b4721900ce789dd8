import { MAINTENANCE_CATEGORIES, type ExtractedInvoiceFields, type MaintenanceCategory } from '../../../data/maintenance';

export interface EntryFormValues {
  /** Service date, yyyy-MM-dd. */
  date: string;
  /** '' until a category is chosen. */
  system: MaintenanceCategory | '';
  technician: string;
  cost: number;
  description: string;
  /** The engine's hour meter when the work was done, as typed; '' for none. */
  engineHours: string;
}

/** The cost field's text as pounds; anything that is not a number counts as 0. */
export function parseCost(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

const given = (text: string | undefined): text is string => text !== undefined && text !== '';

/** The system the invoice names, when it is one of the form's categories; "Other" otherwise. */
function categoryOf(system: string | undefined): MaintenanceCategory {
  return MAINTENANCE_CATEGORIES.find((category) => category === system) ?? 'Other';
}

/**
 * Puts an invoice's fields into the form as it stands when the answer
 * arrives: typing done meanwhile survives wherever the invoice says nothing.
 */
export function mergeInvoiceFields(form: EntryFormValues, fields: ExtractedInvoiceFields): EntryFormValues {
  return {
    date: given(fields.date) ? fields.date : form.date,
    system: form.system !== '' ? form.system : categoryOf(fields.system),
    technician: given(fields.supplier) ? fields.supplier : form.technician,
    cost: fields.total_cost !== undefined && fields.total_cost !== null ? fields.total_cost : form.cost,
    description: given(fields.service_description) ? fields.service_description : form.description,
    engineHours: form.engineHours,
  };
}
