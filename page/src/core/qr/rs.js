// Reed-Solomon error correction over GF(256) with the QR polynomial
// x^8 + x^4 + x^3 + x^2 + 1 (0x11D), generator roots 2^0 .. 2^(n-1).

const EXP = new Uint8Array(512);
const LOG = new Uint8Array(256);
{
  let x = 1;
  for (let i = 0; i < 255; i++) {
    EXP[i] = x;
    LOG[x] = i;
    x <<= 1;
    if (x & 0x100) x ^= 0x11d;
  }
  for (let i = 255; i < 512; i++) EXP[i] = EXP[i - 255];
}

/** Product of two field elements. */
export function gfMul(a, b) {
  if (a === 0 || b === 0) return 0;
  return EXP[LOG[a] + LOG[b]];
}

const generators = new Map();

/**
 * Generator polynomial of the given degree, (x - 2^0)(x - 2^1)...(x - 2^(degree-1)),
 * as its coefficients from the highest power down, leading 1 left out.
 */
export function generatorPoly(degree) {
  let g = generators.get(degree);
  if (g) return g;
  g = new Uint8Array(degree);
  g[degree - 1] = 1; // start with the polynomial 1 (stored as the lowest coefficient)
  // Coefficients are kept highest-first without the monic leading term.
  let root = 1;
  for (let i = 0; i < degree; i++) {
    // multiply by (x + root)
    for (let j = 0; j < degree; j++) {
      g[j] = gfMul(g[j], root);
      if (j + 1 < degree) g[j] ^= g[j + 1];
    }
    root = gfMul(root, 2);
  }
  generators.set(degree, g);
  return g;
}

/** The `degree` error correction codewords of one block of data codewords. */
export function rsRemainder(data, degree) {
  const gen = generatorPoly(degree);
  const rem = new Uint8Array(degree);
  for (let i = 0; i < data.length; i++) {
    const factor = data[i] ^ rem[0];
    rem.copyWithin(0, 1);
    rem[degree - 1] = 0;
    if (factor !== 0) {
      const lf = LOG[factor];
      for (let j = 0; j < degree; j++) {
        if (gen[j] !== 0) rem[j] ^= EXP[LOG[gen[j]] + lf];
      }
    }
  }
  return rem;
}
