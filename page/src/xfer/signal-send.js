// Sends one "fx" signal to the transfer's other side through the chat's encrypted relay.
// A signal that cannot go out now is dropped: the stall watch covers what that costs.

export function sendFx(room, sid, to, k, extra) {
  const me = room.env.me();
  if (!me) return false;
  return room.send({ t: 'fx', k, sid, from: me.id, to, ...(extra || {}) });
}
