// The page's ringing sound: one beep every 3 s while calling out, two beeps 260 ms apart
// every 2.2 s while a call rings here. The first tick sounds at once.
import { audioCtx, beep } from '../core/sound.js';

let timer = null;
let second = null;

export function ringStart(out) {
  ringStop();
  audioCtx();
  const tick = () => {
    beep();
    if (!out) second = setTimeout(beep, 260);
  };
  tick();
  timer = setInterval(tick, out ? 3000 : 2200);
}

export function ringStop() {
  clearInterval(timer);
  clearTimeout(second);
  timer = null;
  second = null;
}

export const ringing = () => timer !== null;
