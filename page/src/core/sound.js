// A short notification tone. One audio context serves the whole page, because browsers
// limit how many a page may open.

let ctx = null;

export function audioCtx() {
  if (!ctx) {
    const AC = window.AudioContext || window.webkitAudioContext;
    if (!AC) return null;
    ctx = new AC();
  }
  if (ctx.state === 'suspended') ctx.resume().catch(() => {});
  return ctx;
}

/** 880 Hz, gain 0.07 falling exponentially to 0.0001 over 0.25 s, stopped at 0.26 s. */
export function beep() {
  try {
    const ac = audioCtx();
    if (!ac) return;
    const t = ac.currentTime;
    const osc = ac.createOscillator();
    const gain = ac.createGain();
    osc.type = 'sine';
    osc.frequency.value = 880;
    gain.gain.setValueAtTime(0.07, t);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.25);
    osc.connect(gain).connect(ac.destination);
    osc.start(t);
    osc.stop(t + 0.26);
  } catch {
    // no audio is no reason to disturb the caller
  }
}
