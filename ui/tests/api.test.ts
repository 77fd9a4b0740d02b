import { describe, expect, it } from 'vitest';
import * as api from '../src/api';
import { CustomerApiError } from '../src/errors';
import { bridge } from './support/bridge';
import { fail, ok, report } from './support/results';

const BASE = 'https://relay.example';
const DEVICE = '0f0e3b4c-1c7d-4f8e-9a55-3c2d1e0f9b8a';

async function failureOf(run: () => Promise<unknown>): Promise<unknown> {
  try {
    await run();
  } catch (failure) {
    return failure;
  }
  throw new Error('the call did not fail');
}

function fields(failure: unknown) {
  expect(failure).toBeInstanceOf(CustomerApiError);
  const f = failure as CustomerApiError;
  return { message: f.message, status: f.status, reason: f.reason, retryAfter: f.retryAfter, code: f.code };
}

describe('request shapes', () => {
  it('activation sends trimmed code and device id, then the given extras, in order', async () => {
    bridge.on('activate_customer', ok({ retryAfter: null, expiresAt: null }));
    await api.activateCustomer(BASE + '/', '  CARD-1 \n', ` ${DEVICE}\t`, 'acc-1', ['acc-1'], {
      email: 'a@qq.com',
      password: 'secret12',
      verifyCode: undefined,
    });
    const request = bridge.requests('activate_customer')[0] as Record<string, unknown>;
    expect(Object.keys(request)).toEqual(['baseUrl', 'code', 'deviceId', 'accountId', 'existingAccountIds', 'email', 'password']);
    expect(request).toStrictEqual({
      baseUrl: BASE + '/',
      code: 'CARD-1',
      deviceId: DEVICE,
      accountId: 'acc-1',
      existingAccountIds: ['acc-1'],
      email: 'a@qq.com',
      password: 'secret12',
    });
    expect(Object.keys(bridge.calls[0].args as object)).toEqual(['request']);
  });

  it('sign-in sends no verifyCode key and binding sends it last', async () => {
    bridge.on('customer_auth', { success: true, status: 200, expiresAt: null });
    const base = { baseUrl: BASE, accountId: 'a', deviceId: ' d ', email: 'x@qq.com', password: 'p' };
    await api.customerAuth({ ...base, bind: false });
    await api.customerAuth({ ...base, bind: true, verifyCode: '123456' });
    const [signIn, bind] = bridge.requests('customer_auth') as Record<string, unknown>[];
    expect(signIn).toStrictEqual({ ...base, bind: false });
    expect(Object.keys(bind)).toEqual(['baseUrl', 'accountId', 'deviceId', 'email', 'password', 'bind', 'verifyCode']);
  });

  it('activation e-mails send no accountId; binding e-mails send only it', async () => {
    bridge.on('send_customer_email_code', { success: true, status: 200, retryAfter: null, expiresIn: null, reason: null });
    await api.sendCustomerEmailCode({ baseUrl: BASE, email: 'x@qq.com', code: 'C', deviceId: DEVICE });
    await api.sendCustomerEmailCode({ baseUrl: BASE, email: 'x@qq.com', accountId: 'acc' });
    expect(bridge.requests('send_customer_email_code')).toStrictEqual([
      { baseUrl: BASE, email: 'x@qq.com', code: 'C', deviceId: DEVICE },
      { baseUrl: BASE, email: 'x@qq.com', accountId: 'acc' },
    ]);
  });

  it('Codex calls: diagnosis without an id sends an empty request, restore sends no argument', async () => {
    for (const cmd of ['apply_codex_config', 'diagnose_codex_config', 'restore_official_codex_config']) {
      bridge.on(cmd, report('acc'));
    }
    await api.diagnoseCodexConfig();
    await api.diagnoseCodexConfig('acc');
    await api.applyCodexConfig('acc');
    await api.restoreOfficialCodexConfig();
    expect(bridge.calls.map((c) => [c.cmd, c.hasArgs, c.args])).toStrictEqual([
      ['diagnose_codex_config', true, { request: {} }],
      ['diagnose_codex_config', true, { request: { accountId: 'acc' } }],
      ['apply_codex_config', true, { request: { accountId: 'acc' } }],
      ['restore_official_codex_config', false, undefined],
    ]);
  });

  it('account commands send their keys in order', async () => {
    bridge.on('recharge_customer', ok({ expiresAt: null }));
    bridge.on('mark_notifications_read', ok());
    bridge.on('switch_customer_api_key_group', ok({ apiKeyId: 5, group: { id: 7 } }));
    await api.rechargeCustomer('acc', ' CODE ');
    await api.markNotificationsRead('acc', ['1', '2']);
    await api.switchCustomerApiKeyGroup('acc', 5, 7);
    expect(bridge.calls.map((c) => c.args)).toStrictEqual([
      { request: { accountId: 'acc', code: 'CODE' } },
      { request: { accountId: 'acc', notificationIds: ['1', '2'] } },
      { request: { accountId: 'acc', apiKeyId: 5, groupId: 7 } },
    ]);
  });
});

describe('local checks send nothing', () => {
  const cases: [name: string, code: string, device: string, message: string][] = [
    ['65 characters', 'x'.repeat(65), DEVICE, '兑换码长度应为 1～64 个字符。'],
    ['blanks only', ' \t\u3000 ', DEVICE, '兑换码长度应为 1～64 个字符。'],
    ['code checked before device', '', 'short', '兑换码长度应为 1～64 个字符。'],
    ['device of 15 after trimming', 'CODE', '  ' + 'd'.repeat(15) + '  ', '设备标识无效，请重新安装应用后再试。'],
    ['device of 257', 'CODE', 'd'.repeat(257), '设备标识无效，请重新安装应用后再试。'],
  ];
  it.each(cases)('activation: %s', async (_name, code, device, message) => {
    bridge.on('activate_customer', ok());
    expect(fields(await failureOf(() => api.activateCustomer(BASE, code, device, 'a', [])))).toEqual({
      message,
      status: undefined,
      reason: undefined,
      retryAfter: undefined,
      code: undefined,
    });
    expect(bridge.calls).toEqual([]);
  });

  it('top-up of 65 characters fails; 64 Chinese characters are sent', async () => {
    bridge.on('recharge_customer', fail(400, 'INVALID_REQUEST', { code: 400, expiresAt: null }));
    expect(fields(await failureOf(() => api.rechargeCustomer('a', 'x'.repeat(65)))).message).toBe('兑换码长度应为 1～64 个字符。');
    expect(bridge.calls).toEqual([]);
    const sent = fields(await failureOf(() => api.rechargeCustomer('a', '码'.repeat(64))));
    expect(sent).toEqual({
      message: '兑换码或请求参数格式不正确，请检查后重试。',
      status: 400,
      reason: 'INVALID_REQUEST',
      retryAfter: undefined,
      code: 400,
    });
  });
});

describe('failed answers', () => {
  const result = { success: false, status: 429, code: 42, reason: 'RATE_LIMITED', retryAfter: 30 };
  const cases: [string, () => Promise<unknown>, Partial<ReturnType<typeof fields>>][] = [
    ['activation carries all four', () => api.activateCustomer(BASE, 'C', DEVICE, 'a', []), { retryAfter: 30, code: 42 }],
    ['sign-in carries the wait, not the code', () => api.customerAuth({ baseUrl: BASE, accountId: 'a', deviceId: DEVICE, email: 'e', password: 'p', bind: false }), { retryAfter: 30, code: undefined }],
    ['e-mails carry the wait, not the code', () => api.sendCustomerEmailCode({ baseUrl: BASE, email: 'e', accountId: 'a' }), { retryAfter: 30, code: undefined }],
    ['top-up carries the code, not the wait', () => api.rechargeCustomer('a', 'C'), { retryAfter: undefined, code: 42 }],
    ['usage carries the code', () => api.getUsage('a'), { retryAfter: undefined, code: 42 }],
  ];
  it.each(cases)('%s', async (_name, run, expected) => {
    for (const cmd of ['activate_customer', 'customer_auth', 'send_customer_email_code', 'recharge_customer', 'get_usage']) {
      bridge.on(cmd, result);
    }
    expect(fields(await failureOf(run))).toEqual({
      message: '请求过于频繁，请等待后再试。',
      status: 429,
      reason: 'RATE_LIMITED',
      ...expected,
    });
  });

  it('a rejection of a customer command passes through as the bare text', async () => {
    bridge.on('get_notifications', () => {
      throw 'invalid args `request` for command `get_notifications`';
    });
    expect(await failureOf(() => api.getNotifications('a'))).toBe('invalid args `request` for command `get_notifications`');
  });

  it('a Codex rejection becomes a message and nothing else', async () => {
    bridge.on('apply_codex_config', () => {
      throw 'CODEX_BACKUP_NOT_FOUND: 没有可用的官方配置基线。';
    });
    expect(fields(await failureOf(() => api.applyCodexConfig('a')))).toEqual({
      message: '没有可用的官方配置备份。',
      status: undefined,
      reason: undefined,
      retryAfter: undefined,
      code: undefined,
    });
  });

  it('only success true counts as success', async () => {
    bridge.on('get_usage_details', { success: 'true', status: 200, items: [] });
    expect(fields(await failureOf(() => api.getUsageDetails('a'))).message).toBe('服务器未能完成操作。');
  });
});

describe('special cases of single commands', () => {
  const cases: [string, string, object, () => Promise<unknown>, Partial<ReturnType<typeof fields>>][] = [
    ['profile INVALID_RESPONSE at 200', 'get_customer_profile', fail(200, 'INVALID_RESPONSE', { code: 0, profile: null }), () => api.getCustomerProfile('a'),
      { message: '服务器没有返回有效的账号资料。', status: 200, reason: 'INVALID_RESPONSE', code: undefined }],
    ['profile INVALID_RESPONSE at 299, the last success status', 'get_customer_profile', fail(299, 'INVALID_RESPONSE', { code: 0, profile: null }), () => api.getCustomerProfile('a'),
      { message: '服务器没有返回有效的账号资料。', status: 299, reason: 'INVALID_RESPONSE', code: undefined }],
    ['profile INVALID_RESPONSE at 300', 'get_customer_profile', fail(300, 'INVALID_RESPONSE', { code: 0, profile: null }), () => api.getCustomerProfile('a'),
      { message: '服务器没有返回可用的授权信息。', status: 300, reason: 'INVALID_RESPONSE', code: 0 }],
    ['profile INVALID_RESPONSE at 0', 'get_customer_profile', fail(0, 'INVALID_RESPONSE', { code: -1, profile: null }), () => api.getCustomerProfile('a'),
      { message: '服务器没有返回可用的授权信息。', status: 0, reason: 'INVALID_RESPONSE', code: -1 }],
    ['profile missing after success', 'get_customer_profile', ok({ profile: null }), () => api.getCustomerProfile('a'),
      { message: '服务器没有返回有效的账号资料。', status: 200, reason: 'INVALID_RESPONSE', code: undefined }],
    ['usage missing after success', 'get_usage', ok({ usage: null }), () => api.getUsage('a'),
      { message: '服务器没有返回可用的用量信息。', status: 200, reason: 'INVALID_RESPONSE', code: undefined }],
    ['API key INVALID_RESPONSE at any status', 'get_customer_api_key', fail(502, 'INVALID_RESPONSE', { code: 7, apiKey: null }), () => api.getCustomerApiKey('a'),
      { message: '服务器返回的密钥信息无效。', status: 502, reason: 'INVALID_RESPONSE', code: 7 }],
    ['API key not unique', 'get_customer_api_key', fail(200, 'CUSTOMER_API_KEY_NOT_UNIQUE', { code: 0, apiKey: null }), () => api.getCustomerApiKey('a'),
      { message: '无法唯一识别有效的客户 API 密钥，请联系管理员。', status: 200, reason: 'CUSTOMER_API_KEY_NOT_UNIQUE', code: 0 }],
    ['API key missing after success', 'get_customer_api_key', ok({ apiKey: null }), () => api.getCustomerApiKey('a'),
      { message: '服务器没有返回有效的客户 API 密钥。', status: 200, reason: 'INVALID_RESPONSE', code: undefined }],
    ['groups use the group map', 'get_customer_groups', fail(401, 'INVALID_TOKEN', { items: null }), () => api.getCustomerGroups('a'),
      { message: '账号授权已失效，请重新激活。', status: 401, reason: 'INVALID_TOKEN', code: undefined }],
    ['switched group missing', 'switch_customer_api_key_group', ok({ apiKeyId: null, group: null }), () => api.switchCustomerApiKeyGroup('a', 1, 2),
      { message: '服务器没有返回切换后的分组。', status: 200, reason: 'INVALID_RESPONSE', code: undefined }],
    ['a session sentence as reason', 'get_notifications', fail(0, '找不到该账号的安全凭据，请重新添加账号。', { items: null }), () => api.getNotifications('a'),
      { message: '服务器未能完成操作。', status: 0, reason: '找不到该账号的安全凭据，请重新添加账号。', code: undefined }],
  ];
  it.each(cases)('%s', async (_name, cmd, answer, run, expected) => {
    bridge.on(cmd, answer);
    expect(fields(await failureOf(run))).toEqual({ retryAfter: undefined, ...expected });
  });

  it('lists of null items read as empty lists', async () => {
    for (const cmd of ['get_usage_details', 'get_notifications', 'get_customer_groups']) bridge.on(cmd, ok({ items: null }));
    expect(await api.getUsageDetails('a')).toEqual([]);
    expect(await api.getNotifications('a')).toEqual([]);
    expect(await api.getCustomerGroups('a')).toEqual([]);
  });

  it('usage comes back stamped with the time of the fetch in UTC', async () => {
    const usage = { quota: 10, used: 4, remaining: 6, hasQuota: true, unit: 'USD', mode: null, planName: null };
    bridge.on('get_usage', ok({ usage }));
    const stamped = await api.getUsage('a');
    expect(stamped).toEqual({ ...usage, updatedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) });
  });
});
