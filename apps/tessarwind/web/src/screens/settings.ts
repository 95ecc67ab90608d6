// The About card's version line.
import type { Texts } from '../texts';

// "Versão 0.1.0 · tabela de protocolo …" with what the capture has read.
export function versionLine(
  t: Texts,
  tableBuild: number | null,
  gameBuild: number | null,
): string {
  const table = tableBuild !== null ? `build ${tableBuild}` : t.settings.tableUnread;
  return gameBuild !== null ? t.settings.version(table, `build ${gameBuild}`) : t.settings.version(table);
}
