// Makes the fixtures of the earlier version's formats with Node's own decoder and crypto, so the
// tests check our code against an independent implementation.
//
//   node make_fixtures.mjs                     rewrites fixtures.json beside this script
//   node make_fixtures.mjs store KEY IN OUT    encrypts the JSON file IN as a settings store
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Deterministic bytes, so that rerunning the script gives the same file.
let counter = 0;
function bytes(n) {
  const out = [];
  while (out.length < n) {
    out.push(...crypto.createHash('sha256').update(`tovik-fixture-${counter++}`).digest());
  }
  return Buffer.from(out.slice(0, n));
}

const hex = (b) => Buffer.from(b).toString('hex');
const fromHex = (s) => Buffer.from(s.replace(/ /g, ''), 'hex');

// The store's salt: the vector decoded as a web engine decodes UTF-8, encoded back.
function storeKey(keyText, vector) {
  const salt = Buffer.from(new TextDecoder('utf-8').decode(vector), 'utf8');
  return crypto.pbkdf2Sync(Buffer.from(keyText, 'utf8'), salt, 10000, 32, 'sha512');
}

// Vector, ":", AES-256-CBC of the plaintext; padding by Node unless `raw` blocks are given.
function encryptStore(keyText, plaintext, vector = bytes(16), raw = false) {
  const cipher = crypto.createCipheriv('aes-256-cbc', storeKey(keyText, vector), vector);
  cipher.setAutoPadding(!raw);
  const body = Buffer.concat([cipher.update(plaintext), cipher.final()]);
  return Buffer.concat([vector, Buffer.from(':'), body]);
}

function protectText(key, plaintext) {
  const nonce = bytes(12);
  const algorithm = `aes-${key.length * 8}-gcm`;
  const cipher = crypto.createCipheriv(algorithm, key, nonce);
  const body = Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
  return 'enc:v1:' + Buffer.concat([Buffer.from('v10'), nonce, body]).toString('base64');
}

// "Local State" with the key as the tests' stand-in for the operating system protects it.
function localState(key) {
  const protectedKey = Buffer.concat([Buffer.from('DPAPI'), Buffer.from('sealed:'), key]);
  return JSON.stringify({ os_crypt: { encrypted_key: protectedKey.toString('base64') } });
}

if (process.argv[2] === 'store') {
  const [, , , keyText, input, output] = process.argv;
  fs.writeFileSync(output, encryptStore(keyText, fs.readFileSync(input)));
  process.exit(0);
}

const decoderCases = [
  'c0 80 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e',
  'ed a0 80 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d',
  'e2 82 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e',
  '41 42 43 44 45 46 47 48 49 4a 4b 4c 4d f0 9f 98',
  'e0 80 80 e0 a0 80 e0 9f bf ed 9f bf ed a0 80 41',
  'f0 8f bf bf f0 90 80 80 f4 8f bf bf f4 90 80 80',
  'f5 ff fe 80 bf c1 bf c2 7f c2 80 df bf 41 42 43',
  'e1 80 e1 80 80 f1 80 80 f1 80 80 80 e2 28 a1 c3',
  'f0 9f 98 80 e2 82 ac c3 a9 41 00 7f 80 80 80 80',
  '',
  'c2',
  'e1 80',
  'f1 80 80',
].map(fromHex);
for (let i = 0; i < 200; i++) {
  const b = bytes(16);
  // Half of them mostly above 7F, where the decoder's rules are.
  if (i % 2 === 0) for (let j = 0; j < 16; j++) if (b[j] < 0x80 && j % 3) b[j] |= 0x80;
  decoderCases.push(b);
}
const decoder = decoderCases.map((b) => ({
  bytes: hex(b),
  text: hex(Buffer.from(new TextDecoder('utf-8').decode(b), 'utf8')),
}));

const keyHex = bytes(32).toString('hex');
const keyText = 'tovik-earlier-store-key-30char';
const aesKeys = { 16: bytes(16), 24: bytes(24), 32: bytes(32) };
const tokenSet = JSON.stringify({ access_token: 'at-drive', refresh_token: 'rt-drive', expires_at: 1700000000000 });

const storePlain = JSON.stringify({ theme: 'light', modifierKey: 'ctrl+shift+d', foo: 1 });
const stores = {
  first_key: hex(encryptStore(keyHex, storePlain)),
  second_key: hex(encryptStore(keyText, storePlain)),
  // A vector that is not valid UTF-8: only the web engine's decoding gives the right salt.
  invalid_vector: hex(encryptStore(keyText, storePlain, fromHex('ed a0 80 e2 82 41 c0 80 f5 ff 41 42 43 f0 9f 98'))),
  zero_padding: hex(encryptStore(keyText, Buffer.concat([Buffer.from('{"theme":"light"}'), Buffer.alloc(15, 0)]), bytes(16), true)),
  large_padding: hex(encryptStore(keyText, Buffer.concat([Buffer.from('{"a":1}'), Buffer.alloc(9, 17)]), bytes(16), true)),
  uneven_padding: hex(encryptStore(keyText, Buffer.from('{"theme":"li"}\x01\x02'), bytes(16), true)),
  empty: hex(encryptStore(keyText, '')),
  not_object: hex(encryptStore(keyText, '[1,2]')),
};

const protectedTexts = {
  16: protectText(aesKeys[16], tokenSet),
  24: protectText(aesKeys[24], tokenSet),
  32: protectText(aesKeys[32], tokenSet),
};

// A whole earlier-version store for the import: settings, one plain and one protected token,
// extras, under the 32-byte key.
const fullStore = JSON.stringify({
  theme: 'light',
  modifierKey: 'ctrl+shift+k',
  launchOnStartup: true,
  cloudTokens: {
    drive: tokenSet,
    dropbox: protectText(aesKeys[32], JSON.stringify({ access_token: 'at-dropbox', expires_at: 0 })),
    box: tokenSet,
  },
  cloudExtraConfig: { drive: { folderIdsByPath: '{"Tovik":"id1"}' } },
});

const fixtures = {
  decoder,
  key_hex: keyHex,
  key_text: keyText,
  stores,
  store_plaintext: storePlain,
  aes_keys: Object.fromEntries(Object.entries(aesKeys).map(([n, k]) => [n, hex(k)])),
  local_states: Object.fromEntries(Object.entries(aesKeys).map(([n, k]) => [n, localState(k)])),
  protected_texts: protectedTexts,
  token_set: tokenSet,
  full_store: fullStore,
  full_store_encrypted: hex(encryptStore(keyHex, fullStore)),
};
const here = path.dirname(fileURLToPath(import.meta.url));
fs.writeFileSync(path.join(here, 'fixtures.json'), JSON.stringify(fixtures, null, 1) + '\n');
