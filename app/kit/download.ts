// The web view's download of a generated file. In the desktop host WebKit hands the download to
// a native save dialog; in a browser it goes wherever the browser puts downloads.

// WebKit reads the blob after the click has returned, so the address is released a little later.
const RELEASE_DELAY_MS = 10_000;

export function downloadText(fileName: string, type: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_DELAY_MS);
}
