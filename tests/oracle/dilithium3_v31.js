// Prints, for fixed seeds and messages, the SHA-256 digests of the round-3 v3.1 Dilithium3
// public key, secret key and deterministic signature made by an independent implementation.
// tests/unit/crypto/dilithium3_test.cpp compares the round-3 sampler seam with these.
// Run: npm ci && node dilithium3_v31.js
const { dilithium_v31 } = require('@noble/post-quantum/ml-dsa');
const { createHash } = require('crypto');

const d3 = dilithium_v31.dilithium3;
const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');
for (const [fill, message] of [[0, ''], [7, 'abc'.repeat(7)]]) {
  const pair = d3.keygen(new Uint8Array(32).fill(fill));
  const sig = d3.sign(pair.secretKey, new TextEncoder().encode(message));
  console.log(fill, JSON.stringify(message), digest(pair.publicKey), digest(pair.secretKey),
              digest(sig));
}
