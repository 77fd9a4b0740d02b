// Codex reports in the shape the core writes them; a plain one is official and healthy.
import type { CodexConfigReport } from '../../src/types';
import { report } from './results';

export function codexReport(fields: Partial<CodexConfigReport> = {}): CodexConfigReport {
  return { ...(report(null) as CodexConfigReport), ...fields };
}

// Codex pointed at the relay with `accountId`.
export function appliedReport(accountId: string, fields: Partial<CodexConfigReport> = {}): CodexConfigReport {
  return codexReport({
    configured: true,
    currentAccountId: accountId,
    provider: 'vantiro',
    model: 'gpt-6',
    relayUrl: 'https://api.vantiro.com/v1',
    backupAvailable: true,
    ...fields,
  });
}
