// Answers of the core in the shapes it writes them.

export const ok = (data: Record<string, unknown> = {}) => ({ success: true, status: 200, code: 0, reason: null, ...data });

export const fail = (status: number, reason: string | null, extra: Record<string, unknown> = {}) => ({
  success: false,
  status,
  reason,
  ...extra,
});

export const report = (currentAccountId: string | null) => ({
  healthy: true,
  configured: currentAccountId !== null,
  currentAccountId,
  provider: null,
  model: null,
  relayUrl: null,
  backupAvailable: false,
  repairedSessions: 0,
  restartRequired: false,
  issues: [],
  warnings: [],
});
