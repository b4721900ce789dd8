// The legacy build: the desktop window's WebKit lacks newer built-ins that the
// modern build calls without a fallback (Map.prototype.getOrInsertComputed,
// among others), in the page and in the worker alike.
import {
  GlobalWorkerOptions,
  TextLayer,
  getDocument,
  type PDFDocumentProxy,
  type PDFPageProxy,
} from 'pdfjs-dist/legacy/build/pdf.mjs';
// Bundled by Vite as a worker of its own (a .js file: servers that do not
// know .mjs would send the module with the wrong type).
import PdfWorker from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?worker';

GlobalWorkerOptions.workerPort ??= new PdfWorker();

export type { PDFDocumentProxy };

/**
 * Opens PDF bytes (a copy: pdf.js hands its buffer to the worker). Fonts are
 * never compiled into functions, which the content policy would refuse.
 */
export function openPdf(bytes: ArrayBuffer): Promise<PDFDocumentProxy> {
  return getDocument({ data: new Uint8Array(bytes.slice(0)), isEvalSupported: false }).promise;
}

export interface RenderedPage {
  textDivs: HTMLElement[];
  cancel: () => void;
}

/**
 * Draws a page at `scale` into the canvas and lays its text out over it (for
 * selection, highlights and search). Resolves with the text layer's elements,
 * one per text item.
 */
export async function renderPage(
  page: PDFPageProxy,
  scale: number,
  canvas: HTMLCanvasElement,
  textContainer: HTMLElement,
): Promise<RenderedPage> {
  const viewport = page.getViewport({ scale });
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.floor(viewport.width * ratio);
  canvas.height = Math.floor(viewport.height * ratio);
  canvas.style.width = `${Math.floor(viewport.width)}px`;
  canvas.style.height = `${Math.floor(viewport.height)}px`;
  const task = page.render({ canvas, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] });
  textContainer.replaceChildren();
  textContainer.style.setProperty('--scale-factor', String(scale));
  textContainer.style.setProperty('--total-scale-factor', String(scale));
  const layer = new TextLayer({ textContentSource: page.streamTextContent(), container: textContainer, viewport });
  await Promise.all([task.promise, layer.render()]);
  return { textDivs: layer.textDivs, cancel: () => task.cancel() };
}
