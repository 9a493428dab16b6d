// Raises the Opus parameters of a session description: stereo, forward error correction, no
// silence suppression, the full bitrate and sample rate, short frames. Browsers negotiate a
// narrow mono voice profile unless the description asks for more.

const OPUS_WANT = [
  ['stereo', '1'],
  ['sprop-stereo', '1'],
  ['useinbandfec', '1'],
  ['usedtx', '0'],
  ['cbr', '0'],
  ['maxaveragebitrate', '510000'],
  ['maxplaybackrate', '48000'],
  ['sprop-maxcapturerate', '48000'],
  ['minptime', '10'],
];

const OPUS_RTPMAP = /^a=rtpmap:(\d+) opus\/48000\/2\s*$/i;

/** "a=b;c" → [[a, b], [c, null]]; empty parts are skipped. */
function parseParams(text) {
  const out = [];
  for (const part of text.split(';')) {
    const p = part.trim();
    if (!p) continue;
    const eq = p.indexOf('=');
    out.push(eq < 0 ? [p, null] : [p.slice(0, eq).trim(), p.slice(eq + 1).trim()]);
  }
  return out;
}

function tunedParams(existing) {
  const m = new Map();
  // the receiver decides the frame length through minptime; a fixed ptime would pin it
  for (const [k, v] of existing) if (k.toLowerCase() !== 'ptime') m.set(k, v);
  for (const [k, v] of OPUS_WANT) m.set(k, v);
  return [...m].map(([k, v]) => (v === null ? k : k + '=' + v)).join(';');
}

/** The description with the Opus line of every media section tuned; unchanged without Opus. */
export function tuneSdp(sdp) {
  if (typeof sdp !== 'string') return sdp;
  const eol = sdp.includes('\r\n') ? '\r\n' : '\n';
  const lines = sdp.split(/\r?\n/);
  let pt = null;
  for (const l of lines) {
    const m = OPUS_RTPMAP.exec(l);
    if (m) {
      pt = m[1];
      break;
    }
  }
  if (pt === null) return sdp;
  const rtpmapPrefix = 'a=rtpmap:' + pt + ' ';
  const fmtpPrefix = 'a=fmtp:' + pt + ' ';
  const fmtpBare = 'a=fmtp:' + pt;

  // Work section by section: each media section that carries the codec gets its own fmtp line.
  const out = [];
  let section = [];
  const flush = () => {
    const rtpAt = section.findIndex((l) => l.startsWith(rtpmapPrefix) && OPUS_RTPMAP.test(l));
    if (rtpAt >= 0) {
      const fmtpAt = section.findIndex((l) => l.startsWith(fmtpPrefix) || l === fmtpBare);
      if (fmtpAt >= 0) {
        const params = section[fmtpAt].slice(fmtpBare.length);
        section[fmtpAt] = fmtpPrefix + tunedParams(parseParams(params));
      } else {
        section.splice(rtpAt + 1, 0, fmtpPrefix + tunedParams([]));
      }
    }
    out.push(...section);
    section = [];
  };
  for (const l of lines) {
    if (l.startsWith('m=')) flush();
    section.push(l);
  }
  flush();
  return out.join(eol);
}
