import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { readOverlayEvent, type OverlayChange } from '../src/store';

// The event lines the overlay writes, as its own tests write and read them
// (libs/overlay-lines/tests/golden), and what the page makes of each one
// that tessarwind passes on.
const goldenDir =
  process.env.KX_OVERLAY_GOLDEN_DIR || join(__dirname, '..', '..', '..', '..', 'libs', 'overlay-lines', 'tests', 'golden');
const golden = readFileSync(join(goldenDir, 'evento_lines.txt'), 'utf8').split('\n').filter((l) => l !== '');

const reading: Record<string, OverlayChange | null> = {
  '{"evento":"pronto"}': null,
  '{"evento":"painel","painel":"personagens","ligado":true,"travado":false}': {
    kind: 'painel',
    painel: 'personagens',
    ligado: true,
    travado: false,
  },
  '{"evento":"painel","painel":"mascotes","ligado":false,"travado":true}': {
    kind: 'painel',
    painel: 'mascotes',
    ligado: false,
    travado: true,
  },
  '{"evento":"painel","painel":"dps","ligado":true,"travado":true}': {
    kind: 'painel',
    painel: 'dps',
    ligado: true,
    travado: true,
  },
  '{"evento":"atalho_indisponivel","atalho":"Ctrl+Shift+O","motivo":"em_uso"}': {
    kind: 'atalho',
    atalho: 'Ctrl+Shift+O',
    motivo: 'em_uso',
  },
  '{"evento":"atalho_indisponivel","atalho":"Ctrl+\\"Ç\\"","motivo":"repetido"}': {
    kind: 'atalho',
    atalho: 'Ctrl+"Ç"',
    motivo: 'repetido',
  },
  '{"evento":"comando_invalido","erro":"opacidade fora de 20..=100"}': null,
  '{"evento":"zerado"}': null,
};

describe('the overlay golden event lines', () => {
  it('are the lines this reading table covers', () => {
    expect(golden).toEqual(Object.keys(reading));
  });

  it.each(golden)('%s', (line) => {
    expect(readOverlayEvent(JSON.parse(line))).toEqual(reading[line]);
  });
});
