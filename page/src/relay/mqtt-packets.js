// MQTT 3.1.1 packet encoding and decoding for the page's own client.
// Only the subset the page uses: CONNECT (with will), SUBSCRIBE, PUBLISH QoS 0/1,
// PUBACK, PUBREC, PUBCOMP, PINGREQ and DISCONNECT out; CONNACK, PUBLISH, PUBREL
// and SUBACK understood in.

const enc = new TextEncoder();
const dec = new TextDecoder();

export const CONNECT = 0x10;
export const SUBSCRIBE = 0x82;
export const PUBLISH = 0x30;
export const PUBACK = 0x40;
export const PUBREC = 0x50;
export const PUBCOMP = 0x70;
export const PINGREQ = 0xc0;
export const DISCONNECT = 0xe0;

// Packet types (high 4 bits of the first byte) acted upon when received.
export const T_CONNACK = 2;
export const T_PUBLISH = 3;
export const T_PUBACK = 4;
export const T_PUBREL = 6;
export const T_SUBACK = 9;

/** Largest value the 4-byte remaining length can carry. */
export const MAX_LENGTH = 268435455;

/** Bytes of a text (UTF-8) or of a byte buffer / view; anything else becomes its text. */
export function toBytes(v) {
  if (v instanceof Uint8Array) return v;
  if (v instanceof ArrayBuffer) return new Uint8Array(v);
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
  return enc.encode(v == null ? '' : String(v));
}

/** The MQTT variable-length integer: 7 bits a byte, least significant first. */
export function encodeLength(n) {
  if (!(n >= 0 && n <= MAX_LENGTH)) throw new RangeError('remaining length out of range');
  const out = [];
  do {
    let b = n % 128;
    n = Math.floor(n / 128);
    if (n > 0) b |= 0x80;
    out.push(b);
  } while (n > 0);
  return out;
}

/**
 * Reads a remaining length at `off`. Returns { value, size } when complete,
 * null when its bytes are not all here yet, or { bad: true } when a fifth
 * length byte would be needed.
 */
export function decodeLength(buf, off) {
  let value = 0;
  let mul = 1;
  for (let i = 0; i < 4; i++) {
    if (off + i >= buf.length) return null;
    const b = buf[off + i];
    value += (b & 0x7f) * mul;
    if (!(b & 0x80)) return { value, size: i + 1 };
    mul *= 128;
  }
  return { bad: true };
}

function concat(parts) {
  let n = 0;
  for (const p of parts) n += p.length;
  const out = new Uint8Array(n);
  let o = 0;
  for (const p of parts) {
    out.set(p, o);
    o += p.length;
  }
  return out;
}

/** A text: 2-byte big-endian length, then its UTF-8 bytes. */
export function encodeText(s) {
  return withLength(enc.encode(String(s)));
}

function withLength(bytes) {
  if (bytes.length > 0xffff) throw new RangeError('field longer than 65535 bytes');
  return concat([u16(bytes.length), bytes]);
}

function u16(n) {
  return Uint8Array.of((n >> 8) & 0xff, n & 0xff);
}

/** First byte, remaining length, body. */
export function packet(first, ...bodyParts) {
  const body = concat(bodyParts);
  return concat([Uint8Array.of(first), Uint8Array.from(encodeLength(body.length)), body]);
}

/** The packet id after `last`: 1, 2, … 65535, then 1 again; 0 never. */
export function nextPacketId(last) {
  return last >= 65535 || last < 1 ? 1 : last + 1;
}

function clampQos(q) {
  q = Number(q) | 0;
  return q < 0 ? 0 : q > 2 ? 2 : q;
}

/**
 * CONNECT: text "MQTT", level 4, flags, keep-alive (2 bytes), client id, and
 * with a will (only when its topic is set) the will topic and payload.
 * Never a user name or password.
 */
export function encodeConnect({ clientId = '', clean = true, keepalive = 60, will = null } = {}) {
  const hasWill = !!(will && will.topic);
  let flags = clean ? 0x02 : 0;
  const parts = [encodeText('MQTT'), Uint8Array.of(4, 0), u16(keepalive & 0xffff), encodeText(clientId)];
  if (hasWill) {
    flags |= 0x04 | (clampQos(will.qos) << 3) | (will.retain ? 0x20 : 0);
    parts.push(encodeText(will.topic), withLength(toBytes(will.payload)));
  }
  parts[1][1] = flags;
  return packet(CONNECT, ...parts);
}

/** SUBSCRIBE for one topic with the requested QoS. */
export function encodeSubscribe(id, topic, qos = 0) {
  return packet(SUBSCRIBE, u16(id), encodeText(topic), Uint8Array.of(clampQos(qos)));
}

/** PUBLISH, never retained; QoS above 1 goes out as 1; a packet id only with QoS 1. */
export function encodePublish(topic, payload, qos = 0, id = 0) {
  const q1 = clampQos(qos) > 0;
  return q1
    ? packet(PUBLISH | 0x02, encodeText(topic), u16(id), toBytes(payload))
    : packet(PUBLISH, encodeText(topic), toBytes(payload));
}

/** PUBACK, PUBREC or PUBCOMP: length 2 and the packet id. */
export function encodeAck(first, id) {
  return Uint8Array.of(first, 2, (id >> 8) & 0xff, id & 0xff);
}

export const encodePingreq = () => Uint8Array.of(PINGREQ, 0);
export const encodeDisconnect = () => Uint8Array.of(DISCONNECT, 0);

/**
 * Splits a byte stream into packets. `push(bytes)` returns the packets that
 * became complete, each { first, body }. After a fifth remaining-length byte
 * the reader is `malformed` and yields nothing more.
 */
export class PacketReader {
  constructor() {
    this.buf = new Uint8Array(0);
    this.malformed = false;
  }

  push(chunk) {
    if (this.malformed) return [];
    const add = toBytes(chunk);
    // a chunk is kept as it is (WebSocket data is never reused); only a pending rest is copied
    this.buf = this.buf.length ? concat([this.buf, add]) : add;
    const out = [];
    let off = 0;
    while (this.buf.length - off >= 2) {
      const len = decodeLength(this.buf, off + 1);
      if (!len) break;
      if (len.bad) {
        this.malformed = true;
        this.buf = new Uint8Array(0);
        return out;
      }
      const start = off + 1 + len.size;
      const end = start + len.value;
      if (end > this.buf.length) break;
      out.push({ first: this.buf[off], body: this.buf.subarray(start, end) });
      off = end;
    }
    if (off) this.buf = this.buf.subarray(off);
    return out;
  }
}

/**
 * Interprets a received packet. Returns { type, … } for the packets the client
 * acts on, { type } for the rest, or null for a malformed body (dropped).
 */
export function parsePacket(first, body) {
  const type = first >> 4;
  switch (type) {
    case T_CONNACK:
      if (body.length < 2) return null;
      return { type, sessionPresent: !!(body[0] & 1), returnCode: body[1] };
    case T_PUBLISH: {
      const qos = (first >> 1) & 3;
      if (qos === 3 || body.length < 2) return null;
      const tlen = (body[0] << 8) | body[1];
      let p = 2 + tlen;
      if (p > body.length) return null;
      const topic = dec.decode(body.subarray(2, p));
      let id = 0;
      if (qos > 0) {
        if (p + 2 > body.length) return null;
        id = (body[p] << 8) | body[p + 1];
        p += 2;
      }
      return { type, qos, retain: !!(first & 1), dup: !!(first & 8), topic, id, payload: body.slice(p) };
    }
    case T_PUBACK:
    case T_PUBREL:
    case T_SUBACK:
      if (body.length < 2) return null;
      return { type, id: (body[0] << 8) | body[1], codes: Array.from(body.subarray(2)) };
    default:
      return { type };
  }
}
