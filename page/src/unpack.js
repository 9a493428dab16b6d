// The document carries its style sheet and script deflated and in base64, which keeps the one
// file small. This runs in the head: the style goes in before the body is parsed (no unstyled
// flash), and the script runs where the body ends, as a plain script there would.
import { inflateSync, strFromU8 } from 'fflate';

// Marks for the start-up benchmark: how long unpacking and running the script take.
const mark = (name) => window.performance && performance.mark && performance.mark(name);
mark('vq-unpack');
const packed = document.getElementById('vqz');
const bin = atob(packed.textContent);
const bytes = new Uint8Array(bin.length);
for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
const text = strFromU8(inflateSync(bytes));
packed.remove();

// The first line holds the style sheet's length in characters; then the sheet, then the script.
const cut = text.indexOf('\n');
const cssEnd = cut + 1 + Number(text.slice(0, cut));
const style = document.createElement('style');
style.textContent = text.slice(cut + 1, cssEnd);
document.head.append(style);
const code = text.slice(cssEnd);
mark('vq-unpacked');

window.vqRun = () => {
  delete window.vqRun;
  const s = document.createElement('script');
  s.textContent = code;
  // an inline script inserted into the document runs at once, before parsing goes on
  mark('vq-run');
  document.body.append(s);
  s.remove();
  mark('vq-ran');
};
