// Writes the gettext copy of the English translation table for translators:
// one entry per key (msgid = the key, msgstr = the English text), grouped
// under a comment naming the key's group. The application never loads it.
//
//   node tools/po.mjs     writes public/assets/translations/en.po
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

// Paths relative to the web folder.
export const PATHS = {
  table: 'public/assets/i18n/en.json',
  output: 'public/assets/translations/en.po',
};

/** A gettext string literal; multi-line texts are split at their line ends. */
function quote(text) {
  const escaped = text.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\t/g, '\\t');
  const lines = escaped.split('\n');
  if (lines.length === 1) return `"${lines[0]}"`;
  return ['""', ...lines.map((l, i) => `"${l}${i < lines.length - 1 ? '\\n' : ''}"`)].join('\n');
}

export function toPo(messages) {
  const out = [
    'msgid ""',
    'msgstr ""',
    '"Project-Id-Version: design-app\\n"',
    '"MIME-Version: 1.0\\n"',
    '"Content-Type: text/plain; charset=UTF-8\\n"',
    '"Content-Transfer-Encoding: 8bit\\n"',
    '"Language: en\\n"',
    '',
  ];
  let group = null;
  for (const [key, text] of Object.entries(messages)) {
    const keyGroup = key.split('.')[0];
    if (keyGroup !== group) {
      group = keyGroup;
      out.push(`# ${group}`);
    }
    out.push(`msgid ${quote(key)}`, `msgstr ${quote(String(text))}`, '');
  }
  return out.join('\n');
}

function main() {
  const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
  const messages = JSON.parse(readFileSync(path.join(web, PATHS.table), 'utf8'));
  writeFileSync(path.join(web, PATHS.output), toPo(messages));
  console.log(`po: ${Object.keys(messages).length} messages -> ${PATHS.output}`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href)
  main();
