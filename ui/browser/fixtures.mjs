// A stored account and the core's answers for one workspace visit, shared by the
// tour and Codex checks.
export const ACCOUNT_ID = '5b1f2a9e-7c44-4f0e-9d55-2c2d1e0f9b8a';

export const ACCOUNT = {
  id: ACCOUNT_ID,
  activationId: '',
  name: '客户账号',
  plan: '已激活',
  status: '可用',
  relayUrl: 'https://api.vantiro.com/v1',
  expiresAt: '2030-06-01T00:00:00Z',
  usage: { quota: 0, used: 0, hasQuota: false, unit: 'USD', updatedAt: '' },
  details: [],
  trace: { ip: '--', location: '--', tls: 'TLS' },
};

export const TOUR_DONE = { completedVersion: 1, seenStepIds: [] };

export const appliedReport = (fields = {}) => ({
  healthy: true,
  configured: true,
  currentAccountId: ACCOUNT_ID,
  provider: 'vantiro',
  model: 'gpt-6',
  relayUrl: 'https://api.vantiro.com/v1',
  backupAvailable: true,
  repairedSessions: 0,
  restartRequired: false,
  issues: [],
  warnings: [],
  ...fields,
});

export const officialReport = (fields = {}) =>
  appliedReport({ configured: false, currentAccountId: null, provider: null, model: null, relayUrl: null, ...fields });

const ok = (data) => ({ value: { success: true, status: 200, code: 0, reason: null, ...data } });
const GROUP = { id: 1, name: '默认分组', description: null, platform: 'openai', rateMultiplier: 1 };

export function workspaceAnswers(report) {
  return {
    get_customer_profile: ok({
      profile: { id: 1024, username: 'customer', email: 'me@qq.com', email_verified: true, binding_required: false, can_bind_email: false },
    }),
    diagnose_codex_config: { value: report },
    get_usage: ok({ usage: { quota: 200, used: 130, remaining: 70, hasQuota: true, unit: 'USD', mode: null, planName: '专业版套餐' } }),
    get_notifications: ok({ items: [] }),
    get_customer_api_key: ok({ apiKey: { id: 7, group: GROUP } }),
    get_customer_groups: ok({ items: [GROUP] }),
    get_usage_details: ok({ items: [] }),
  };
}
