import { useRef, useState } from 'react';
import { parseHoursField } from '../../../data/engineHours';
import { useNavigate } from 'react-router';
import type { NoticeValue } from '../../../components/Notice';
import { ActionKeys } from '../../../core/api/actionKeys';
import { describeFailure } from '../../../core/api/failures';
import { toLocalDateKey } from '../../../core/format/dates';
import { PATHS } from '../../../core/frame/paths';
import { keptEditText } from '../../../core/settings/switchNotices';
import { useOneAtATime } from '../../../core/frame/useOneAtATime';
import { useConnectivitySwitch } from '../../../core/settings/useConnectivitySwitch';
import {
  addMaintenanceRecord,
  InvoiceUploadError,
  uploadMaintenanceInvoice,
  type ExtractedInvoiceFields,
} from '../../../data/maintenance';
import { useMountedRef } from '../useMountedRef';
import { mergeInvoiceFields, type EntryFormValues } from './entryForm';

export interface UploadedInvoice {
  /** The name the user's file had. */
  filename: string;
  /** The stored invoice the record will point at. */
  invoiceFilename: string | null;
  fields: ExtractedInvoiceFields;
}

/** The add page's form, invoice upload and save. Upload and save run independently. */
export function useAddRecord() {
  const navigate = useNavigate();
  const mounted = useMountedRef();
  // The service date is a calendar day where the owner is, so today is the local today.
  const [form, setForm] = useState<EntryFormValues>(() => ({
    date: toLocalDateKey(new Date()),
    system: '',
    technician: '',
    cost: 0,
    description: '',
    engineHours: '',
  }));
  const [invoice, setInvoice] = useState<UploadedInvoice | null>(null);
  // A click while the upload or the save runs is ignored: one action, one write.
  const uploading = useOneAtATime();
  const saving = useOneAtATime();
  const saveKeys = useRef(new ActionKeys());
  const [message, setMessage] = useState<NoticeValue | null>(null);
  const edited = useRef(false);

  // A new record goes to whichever service is active: the user sees the switch before saving there.
  useConnectivitySwitch(({ to }) => {
    if (edited.current) setMessage({ kind: 'warning', text: keptEditText(to) });
  });

  const setField = <K extends keyof EntryFormValues>(field: K, value: EntryFormValues[K]) => {
    edited.current = true;
    setForm((current) => ({ ...current, [field]: value }));
  };

  const upload = (file: File) =>
    uploading.run(async () => {
      setMessage(null);
      try {
        const result = await uploadMaintenanceInvoice(file);
        if (!mounted.current) return;
        const fields = result.extracted_fields ?? {};
        edited.current = true;
        setInvoice({ filename: result.filename ?? file.name, invoiceFilename: result.invoice_filename ?? null, fields });
        setForm((current) => mergeInvoiceFields(current, fields));
        setMessage({ kind: 'success', text: 'Document parsed and key fields extracted successfully.' });
      } catch (failure) {
        console.error('Failed to upload invoice:', failure);
        const reason = failure instanceof InvoiceUploadError ? failure.reason : describeFailure(failure);
        if (mounted.current) {
          setMessage({ kind: 'error', text: `Failed to extract data from invoice.${reason ? ` ${reason}` : ''}` });
        }
      }
    });

  const save = () =>
    saving.run(async () => {
      if (form.system === '') {
        setMessage({ kind: 'error', text: 'Please select a technical system.' });
        return;
      }
      const engineHours = parseHoursField(form.engineHours);
      if (Number.isNaN(engineHours)) {
        setMessage({ kind: 'error', text: 'Engine hours: enter the hours the meter showed, a number of 0 or more.' });
        return;
      }
      try {
        const entry = { ...form, engine_hours: engineHours ?? null, invoice_filename: invoice?.invoiceFilename ?? null };
        await addMaintenanceRecord(entry, saveKeys.current.keyFor(entry));
        saveKeys.current.done();
        navigate(PATHS.maintenanceHistory);
      } catch (failure) {
        console.error('Failed to save entry:', failure);
        if (mounted.current) setMessage({ kind: 'error', text: `Failed to save maintenance record. ${describeFailure(failure)}` });
      }
    });

  return { form, setField, invoice, uploading: uploading.running, saving: saving.running, message, upload, save };
}
