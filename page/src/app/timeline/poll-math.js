// Poll arithmetic: tallies, the user's next choice, and the voters line. Pure.

const own = (map, key) =>
  map && Object.prototype.hasOwnProperty.call(map, key) && Array.isArray(map[key]) ? map[key] : [];

/**
 * Per option: the number of votes and the rounded percent of all voters who chose it;
 * plus the voter ids (in the order they voted) and the user's own choice.
 */
export function pollTally(card, votes, myId) {
  const n = card.opts.length;
  const counts = new Array(n).fill(0);
  const voters = [];
  for (const id of Object.keys(votes || {})) {
    const sel = own(votes, id).filter((v) => Number.isInteger(v) && v >= 0 && v < n);
    if (!sel.length) continue;
    voters.push(id);
    for (const v of new Set(sel)) counts[v]++;
  }
  const pct = counts.map((c) => (voters.length ? Math.round((c / voters.length) * 100) : 0));
  return { counts, pct, voters, mine: own(votes, myId) };
}

/** The user's choice after tapping option `opt`: taken out when chosen, else added or swapped in. */
export function nextChoice(current, opt, multi) {
  const cur = Array.isArray(current) ? current : [];
  if (cur.includes(opt)) return cur.filter((v) => v !== opt);
  return multi ? [...cur, opt] : [opt];
}

const SHOWN_VOTERS = 6;

/** "3 votes · You, Ann, Bob", with "…" past six names, or the hint when nobody voted. */
export function votersLine(voters, nameOf, myId) {
  if (!voters.length) return 'No votes yet · tap an answer to vote';
  const names = voters.slice(0, SHOWN_VOTERS).map((id) => (id === myId ? 'You' : nameOf(id)));
  const more = voters.length > SHOWN_VOTERS ? '…' : '';
  return voters.length + (voters.length === 1 ? ' vote' : ' votes') + ' · ' + names.join(', ') + more;
}
