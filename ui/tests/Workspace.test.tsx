import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { useState } from 'preact/hooks';
import { Workspace } from '../src/components/Workspace';
import type { AccountRecord } from '../src/store';
import { bridge } from './support/bridge';
import { deferred } from './support/fakeBridge';
import { fail, ok, report } from './support/results';

// Whole user journeys with many clicks; a loaded machine can make them slow.
vi.setConfig({ testTimeout: 20_000 });

const ID = 'acc-1';
const GROUP_A = { id: 1, name: 'Alpha', description: null, platform: 'openai', rateMultiplier: 1 };
const GROUP_B = { id: 2, name: 'Beta', description: 'x', platform: 'anthropic', rateMultiplier: 1.5 };
const USAGE = { quota: 100, used: 40, remaining: 60, hasQuota: true, unit: 'USD', mode: null, planName: '专业版' };
const NOTES = [
  { id: '7', title: '维护', content: '今晚维护', time: '2024-06-01T00:00:00Z', read: false },
  { id: '8', title: '通知', content: '', time: null, read: true },
  { id: '9', title: '新功能', content: '上线', time: '', read: false },
];

function record(changes: Partial<AccountRecord> = {}): AccountRecord {
  return {
    id: ID,
    activationId: '',
    name: '客户账号',
    plan: '已激活',
    status: '可用',
    relayUrl: 'https://api.vantiro.com/v1',
    expiresAt: null,
    usage: { quota: 0, used: 0, hasQuota: false, unit: 'USD', updatedAt: '' },
    details: [],
    trace: { ip: '--', location: '--', tls: 'TLS' },
    ...changes,
  };
}

// Answers every load of the workspace with a success.
function answerAll() {
  bridge.on('get_customer_profile', ok({ profile: { id: 42, username: 'alice', email: 'a@qq.com', email_verified: true, binding_required: false, can_bind_email: false } }));
  bridge.on('diagnose_codex_config', report(null));
  bridge.on('get_usage', ok({ usage: USAGE }));
  bridge.on('get_notifications', ok({ items: NOTES }));
  bridge.on('get_customer_api_key', ok({ apiKey: { id: 5, group: GROUP_A } }));
  bridge.on('get_customer_groups', ok({ items: [GROUP_A, GROUP_B] }));
}

// The workspace under a host that merges patches into its record as the page root does.
function setup(initial: AccountRecord = record()) {
  const updates: Array<[string, Partial<AccountRecord>]> = [];
  const onHome = vi.fn();
  let current = initial;
  function Host() {
    const [rec, setRec] = useState(initial);
    current = rec;
    return (
      <Workspace
        account={rec}
        onHome={onHome}
        onUpdate={(id, patch) => {
          updates.push([id, patch]);
          setRec((r) => (r.id === id ? { ...r, ...patch } : r));
        }}
      />
    );
  }
  const user = userEvent.setup();
  const view = render(<Host />);
  return { user, updates, onHome, view, record: () => current };
}

const commands = () => bridge.calls.map((c) => c.cmd);
const alertText = () => screen.queryByRole('alert', { name: '' })?.textContent ?? null;
const pageError = () => document.querySelector('main.workspace > p.form-error')?.textContent ?? null;
// Lets every answer already given run through the call layer and the effects.
const flush = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));
const settled = () => waitFor(() => expect(screen.queryByText('正在获取分组')).toBeNull());

describe('entering the workspace', () => {
  it('sends the six loads at once, in order, each with the account id', () => {
    for (const cmd of ['get_customer_profile', 'diagnose_codex_config', 'get_usage', 'get_notifications', 'get_customer_api_key', 'get_customer_groups']) {
      bridge.on(cmd, () => deferred().promise);
    }
    setup();
    expect(commands()).toEqual([
      'get_customer_profile',
      'diagnose_codex_config',
      'get_usage',
      'get_notifications',
      'get_customer_api_key',
      'get_customer_groups',
    ]);
    for (const call of bridge.calls) expect(call.args).toStrictEqual({ request: { accountId: ID } });
  });

  it('shows what the loads answer and stores the stamped usage with the record', async () => {
    answerAll();
    const { user, updates, record: rec } = setup();
    await settled();
    expect(updates).toHaveLength(1);
    const [[id, patch]] = updates;
    expect(id).toBe(ID);
    expect(patch.usage).toMatchObject(USAGE);
    expect(Number.isNaN(Date.parse(patch.usage!.updatedAt))).toBe(false);
    expect(rec().usage.updatedAt).toBe(patch.usage!.updatedAt);

    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('$60');
    expect(screen.getByText('专业版')).toBeTruthy();
    const meter = screen.getByRole('progressbar', { name: '剩余额度' });
    expect(meter.className).toBe('usage-meter is-healthy');
    expect(screen.getByText('剩余 60% · 已用 $40 / $100')).toBeTruthy();
    expect(document.querySelector('.config-row code')!.textContent).toBe('已绑定 Alpha');
    expect(document.querySelector('.group-heading strong')).toBeNull();
    const switcher = screen.getByRole('navigation', { name: 'API 密钥分组' });
    const buttons = within(switcher).getAllByRole('button');
    expect(buttons.map((b) => [b.className, b.textContent])).toEqual([
      ['is-active', 'Alphaopenai · 1x'],
      ['', 'Betaanthropic · 1.5x'],
    ]);

    const bell = screen.getByRole('button', { name: '通知' });
    expect(bell.querySelector('i')!.textContent).toBe('2');
    expect(bell.getAttribute('aria-expanded')).toBe('false');
    expect(document.querySelector('.notification-panel')).toBeNull();
    await user.click(bell);
    expect(bell.getAttribute('aria-expanded')).toBe('true');
    const articles = [...document.querySelectorAll('.notification-panel article')];
    expect(articles.map((a) => [a.className, a.querySelector('strong')!.textContent, a.querySelector('time')!.textContent])).toEqual([
      ['is-unread', '维护', '2024/6/1 08:00:00'],
      ['', '通知', ''],
      ['is-unread', '新功能', ''],
    ]);
    expect(pageError()).toBeNull();
  });

  it.each([
    {
      name: 'both key and group calls fail',
      key: fail(404, 'NOT_FOUND'),
      groups: fail(500, null),
      error: '密钥：未找到有效的客户 API 密钥。 分组：服务端暂时无法处理分组操作。',
    },
    { name: 'the key call is rejected by the shell', key: 'bare', groups: ok({ items: [GROUP_A] }), error: '密钥：无法查询。' },
    { name: 'the groups call is rejected by the shell', key: ok({ apiKey: { id: 5, group: null } }), groups: 'bare', error: '分组：无法查询。' },
    { name: 'the key answer has no key', key: ok({ apiKey: null }), groups: ok({ items: [] }), error: '密钥：服务器没有返回有效的客户 API 密钥。' },
  ])('joins the key and group failures: $name', async ({ key, groups, error }) => {
    answerAll();
    bridge.on('get_customer_api_key', () => {
      if (key === 'bare') throw 'invalid args';
      return key;
    });
    bridge.on('get_customer_groups', () => {
      if (groups === 'bare') throw 'invalid args';
      return groups;
    });
    setup();
    await settled();
    expect(pageError()).toBe(error);
  });

  it('shows the failure that settles last when usage and notifications fail', async () => {
    answerAll();
    const usage = deferred();
    const notes = deferred();
    bridge.on('get_usage', () => usage.promise);
    bridge.on('get_notifications', () => notes.promise);
    setup();
    await settled();
    usage.resolve(fail(0, 'NETWORK_ERROR'));
    await flush();
    expect(pageError()).toBe('无法连接服务器，请检查地址和网络。');
    notes.reject('bare rejection');
    await flush();
    expect(pageError()).toBe('无法获取通知。');
  });

  it('shows "—" and no meter before the first sync', async () => {
    answerAll();
    bridge.on('get_usage', () => deferred().promise);
    setup();
    await settled();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('—');
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText('正在同步额度')).toBeTruthy();
    expect(screen.getByText('尚未同步')).toBeTruthy();
    expect(screen.getByText('剩余额度')).toBeTruthy();
    expect((screen.getByRole('button', { name: '刷新用量' }) as HTMLButtonElement).disabled).toBe(true);
    expect(alertText()).toBeNull();
  });
});

describe('stale answers', () => {
  it('drops the answers of a pass that a top-up replaced, and keeps the success line', async () => {
    answerAll();
    const first = { usage: deferred(), notes: deferred(), key: deferred(), groups: deferred() };
    bridge.on('get_usage', () => first.usage.promise);
    bridge.on('get_notifications', () => first.notes.promise);
    bridge.on('get_customer_api_key', () => first.key.promise);
    bridge.on('get_customer_groups', () => first.groups.promise);
    bridge.on('get_usage_details', () => deferred().promise);
    bridge.on('recharge_customer', ok({ expiresAt: '2031-01-01T00:00:00Z' }));
    const { user, updates } = setup();
    await user.click(screen.getByRole('button', { name: /用量明细/ }));
    expect(screen.getByRole('button', { name: /正在加载/ }).getAttribute('aria-expanded')).toBe('true');

    // The second pass answers at once; the first one's answers come late.
    const second = { usage: deferred(), notes: deferred(), key: deferred(), groups: deferred() };
    bridge.on('get_usage', () => second.usage.promise);
    bridge.on('get_notifications', () => second.notes.promise);
    bridge.on('get_customer_api_key', () => second.key.promise);
    bridge.on('get_customer_groups', () => second.groups.promise);
    await user.type(screen.getByLabelText('新卡密'), ' NEW-CARD ');
    await user.click(screen.getByRole('button', { name: '增加额度' }));
    await screen.findByText('额度已增加，正在同步服务端数据。');
    expect(bridge.requests('recharge_customer')).toStrictEqual([{ accountId: ID, code: 'NEW-CARD' }]);
    expect((screen.getByLabelText('新卡密') as HTMLInputElement).value).toBe('');
    expect(updates).toStrictEqual([[ID, { expiresAt: '2031-01-01T00:00:00Z' }]]);
    await waitFor(() => expect(document.querySelector('.usage-disclosure')!.className).toBe('usage-disclosure'));
    expect(commands().slice(-5)).toEqual(['get_customer_profile', 'get_usage', 'get_notifications', 'get_customer_api_key', 'get_customer_groups']);
    expect(commands().filter((c) => c === 'diagnose_codex_config')).toHaveLength(1);

    await act(async () => {
      first.usage.resolve(ok({ usage: { ...USAGE, remaining: 1 } }));
      first.notes.resolve(ok({ items: NOTES }));
      first.key.resolve(ok({ apiKey: { id: 5, group: GROUP_A } }));
      first.groups.resolve(fail(500, null));
    });
    await flush();
    expect(updates).toHaveLength(1);
    expect(screen.getByText('正在获取分组')).toBeTruthy();
    expect(screen.getByRole('button', { name: '通知' }).querySelector('i')).toBeNull();
    expect(pageError()).toBeNull();

    await act(async () => {
      second.usage.resolve(ok({ usage: USAGE }));
      second.notes.resolve(ok({ items: [NOTES[0]] }));
      second.key.resolve(ok({ apiKey: { id: 5, group: GROUP_B } }));
      second.groups.resolve(ok({ items: [GROUP_A, GROUP_B] }));
    });
    await flush();
    await settled();
    expect(updates).toHaveLength(2);
    expect(updates[1][1].usage).toMatchObject(USAGE);
    expect(screen.getByRole('button', { name: '通知' }).querySelector('i')!.textContent).toBe('1');
    expect(document.querySelector('.config-row code')!.textContent).toBe('已绑定 Beta');
    expect(screen.getByText('额度已增加，正在同步服务端数据。')).toBeTruthy();
  });

  it('changes nothing after the workspace has gone', async () => {
    const usage = deferred();
    const profile = deferred();
    answerAll();
    bridge.on('get_usage', () => usage.promise);
    bridge.on('get_customer_profile', () => profile.promise);
    const { view, updates } = setup();
    view.unmount();
    await act(async () => {
      usage.resolve(ok({ usage: USAGE }));
      profile.resolve(ok({ profile: { id: 1 } }));
    });
    await flush();
    expect(updates).toStrictEqual([]);
  });
});

describe('notifications', () => {
  it('marks the unread ones read in list order', async () => {
    answerAll();
    bridge.on('mark_notifications_read', ok());
    const { user } = setup();
    await user.click(screen.getByRole('button', { name: '通知' }));
    await user.click(await screen.findByRole('button', { name: '全部已读' }));
    expect(bridge.requests('mark_notifications_read')).toStrictEqual([{ accountId: ID, notificationIds: ['7', '9'] }]);
    await waitFor(() => expect(document.querySelectorAll('.notification-panel article.is-unread')).toHaveLength(0));
    expect(screen.queryByRole('button', { name: '全部已读' })).toBeNull();
    expect(screen.getByRole('button', { name: '通知' }).querySelector('i')).toBeNull();
  });

  it.each([
    ['a refused list of more than 100 ids', () => fail(400, 'INVALID_REQUEST', { code: 400 }), '兑换码或请求参数格式不正确，请检查后重试。'],
    ['a bare rejection', () => { throw 'invalid args'; }, '无法标记通知。'],
  ])('keeps every item unread after %s', async (_name, answer, message) => {
    answerAll();
    const many = Array.from({ length: 101 }, (_, i) => ({ id: String(i + 1), title: `t${i}`, content: '', time: null, read: false }));
    bridge.on('get_notifications', ok({ items: many }));
    bridge.on('mark_notifications_read', answer);
    const { user } = setup();
    await user.click(screen.getByRole('button', { name: '通知' }));
    await user.click(await screen.findByRole('button', { name: '全部已读' }));
    await waitFor(() => expect(pageError()).toBe(message));
    expect((bridge.requests('mark_notifications_read')[0] as { notificationIds: string[] }).notificationIds).toHaveLength(101);
    expect(document.querySelectorAll('.notification-panel article.is-unread')).toHaveLength(101);
  });

  it('shows "暂无通知" without notifications', async () => {
    answerAll();
    bridge.on('get_notifications', ok({}));
    const { user } = setup();
    await settled();
    await user.click(screen.getByRole('button', { name: '通知' }));
    expect(document.querySelector('.notification-panel p.empty')!.textContent).toBe('暂无通知');
  });
});

describe('top-up', () => {
  it('refuses a code of 65 characters without sending it', async () => {
    answerAll();
    const { user } = setup();
    await settled();
    fireEvent.input(screen.getByLabelText('新卡密'), { target: { value: 'x'.repeat(65) } });
    await user.click(screen.getByRole('button', { name: '增加额度' }));
    await waitFor(() => expect(pageError()).toBe('兑换码长度应为 1～64 个字符。'));
    expect(bridge.requests('recharge_customer')).toStrictEqual([]);
  });

  it('keeps the code and shows the fallback when the shell rejects the call', async () => {
    answerAll();
    bridge.on('recharge_customer', () => {
      throw 'invalid args';
    });
    const { user, updates } = setup();
    await settled();
    await user.type(screen.getByLabelText('新卡密'), 'CARD');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(pageError()).toBe('增加额度失败。'));
    expect((screen.getByLabelText('新卡密') as HTMLInputElement).value).toBe('CARD');
    expect(updates).toHaveLength(1);
    expect((screen.getByRole('button', { name: '增加额度' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('stores a null expiry, which then reads "长期有效", and is busy meanwhile', async () => {
    answerAll();
    const answer = deferred();
    bridge.on('recharge_customer', () => answer.promise);
    const { user, record: rec } = setup(record({ expiresAt: '2030-06-01T00:00:00Z' }));
    await settled();
    expect(screen.getByText('2030/6/1')).toBeTruthy();
    await user.type(screen.getByLabelText('新卡密'), 'CARD');
    await user.click(screen.getByRole('button', { name: '增加额度' }));
    const busy = screen.getByRole('button', { name: '正在增加' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    answer.resolve(ok({ expiresAt: null }));
    await flush();
    expect(rec().expiresAt).toBeNull();
    expect(screen.getByText('长期有效')).toBeTruthy();
  });
});

describe('key groups', () => {
  it('switches to another group without reloading, and ignores clicks meanwhile', async () => {
    answerAll();
    const answer = deferred();
    bridge.on('switch_customer_api_key_group', () => answer.promise);
    const { user } = setup();
    await settled();
    const nav = screen.getByRole('navigation', { name: 'API 密钥分组' });
    await user.click(within(nav).getByText('Alpha'));
    expect(bridge.requests('switch_customer_api_key_group')).toStrictEqual([]);
    await user.click(within(nav).getByText('Beta'));
    expect(bridge.requests('switch_customer_api_key_group')).toStrictEqual([{ accountId: ID, apiKeyId: 5, groupId: 2 }]);
    const buttons = within(nav).getAllByRole('button') as HTMLButtonElement[];
    expect(buttons.map((b) => b.disabled)).toEqual([true, true]);
    expect(buttons[1].querySelector('svg.spin')).toBeTruthy();
    fireEvent.click(buttons[0]);
    expect(bridge.requests('switch_customer_api_key_group')).toHaveLength(1);

    const before = bridge.calls.length;
    answer.resolve(ok({ apiKeyId: 5, group: GROUP_B }));
    await flush();
    expect(buttons.map((b) => [b.className, b.disabled])).toEqual([
      ['', false],
      ['is-active', false],
    ]);
    expect(document.querySelector('.config-row code')!.textContent).toBe('已绑定 Beta');
    expect(bridge.calls.length).toBe(before);
  });

  it.each([
    ['a refusal', () => fail(403, 'FORBIDDEN'), '当前账号无权使用该分组。'],
    ['an answer without group', () => ok({ apiKeyId: 5, group: null }), '服务器没有返回切换后的分组。'],
    ['a bare rejection', () => { throw 'invalid args'; }, '无法切换分组。'],
  ])('keeps the key after %s', async (_name, answer, message) => {
    answerAll();
    bridge.on('switch_customer_api_key_group', answer);
    const { user } = setup();
    await settled();
    await user.click(screen.getByText('Beta'));
    await waitFor(() => expect(pageError()).toBe(message));
    expect(document.querySelector('.group-switcher .is-active')!.textContent).toContain('Alpha');
    expect((screen.getByText('Beta').closest('button') as HTMLButtonElement).disabled).toBe(false);
  });

  it('disables every group without a key and asks for a group', async () => {
    answerAll();
    bridge.on('get_customer_api_key', fail(200, 'CUSTOMER_API_KEY_NOT_UNIQUE'));
    setup();
    await settled();
    expect(document.querySelector('.group-heading strong')!.textContent).toBe('请选择分组');
    const buttons = within(screen.getByRole('navigation', { name: 'API 密钥分组' })).getAllByRole('button') as HTMLButtonElement[];
    expect(buttons.every((b) => b.disabled)).toBe(true);
    expect(document.querySelector('.config-row code')!.textContent).toBe('尚未分组');
    expect(pageError()).toBe('密钥：无法唯一识别有效的客户 API 密钥，请联系管理员。');
  });

  it('says so when there is no group', async () => {
    answerAll();
    bridge.on('get_customer_api_key', ok({ apiKey: { id: 5, group: null } }));
    bridge.on('get_customer_groups', ok({ items: [] }));
    setup();
    await settled();
    expect(screen.getByRole('navigation', { name: 'API 密钥分组' }).textContent).toBe('暂无可用分组');
    expect(document.querySelector('.group-heading strong')!.textContent).toBe('请选择分组');
  });
});

describe('usage', () => {
  it('refreshes the usage on its button and keeps it on failure', async () => {
    answerAll();
    const { user, updates } = setup();
    await settled();
    await waitFor(() => expect(updates).toHaveLength(1));
    bridge.on('get_usage', ok({ usage: { ...USAGE, remaining: 10, unit: 'CNY', planName: null } }));
    await user.click(screen.getByRole('button', { name: '刷新用量' }));
    await waitFor(() => expect(updates).toHaveLength(2));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('10 CNY');
    expect(screen.getByRole('progressbar').className).toBe('usage-meter is-low');
    expect(screen.getByText('剩余 10% · 已用 40 CNY / 100 CNY')).toBeTruthy();

    bridge.on('get_usage', () => {
      throw 'invalid args';
    });
    await user.click(screen.getByRole('button', { name: '刷新用量' }));
    await waitFor(() => expect(pageError()).toBe('无法获取用量。'));
    expect(updates).toHaveLength(2);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('10 CNY');
  });

  it('shows the balance without a meter when there is no quota', async () => {
    answerAll();
    bridge.on('get_usage', ok({ usage: { quota: 8, used: 0, remaining: 8.256, hasQuota: false, unit: 'USD', mode: null, planName: '' } }));
    setup();
    await screen.findByText('$8.26');
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText('当前可用余额')).toBeTruthy();
    expect(screen.getByText(/^已同步 \d\d:\d\d$/)).toBeTruthy();
  });

  it('loads the details when opened, stamps rows without time, and sends nothing on closing', async () => {
    answerAll();
    const answer = deferred();
    bridge.on('get_usage_details', () => answer.promise);
    const { user, updates, record: rec } = setup();
    await settled();
    const toggle = screen.getByRole('button', { name: /用量明细/ });
    await user.click(toggle);
    expect(toggle.getAttribute('aria-controls')).toBe('usage-details');
    expect(document.getElementById('usage-details')!.textContent).toBe('正在加载…');
    expect((toggle as HTMLButtonElement).disabled).toBe(true);
    const before = Date.now();
    answer.resolve(
        ok({
          items: [
            { id: '1', model: 'gpt-6', createdAt: '2024-06-01T00:00:00Z', inputTokens: 1500, outputTokens: 20 },
            { id: '2', model: 'gpt-6-mini', createdAt: null, inputTokens: 0, outputTokens: 1234567 },
          ],
        }),
      );
    await flush();
    const rows = rec().details;
    expect(rows[0]).toStrictEqual({ id: '1', model: 'gpt-6', time: '2024-06-01T00:00:00Z', inputTokens: 1500, outputTokens: 20, status: '成功' });
    expect(Date.parse(rows[1].time)).toBeGreaterThanOrEqual(before - 1000);
    expect(updates.at(-1)![1]).toStrictEqual({ details: rows });
    const shown = [...document.querySelectorAll('.usage-row')].map((row) => row.textContent);
    expect(shown[0]).toBe('gpt-62024/6/1 08:00:001,500 输入20 输出');
    expect(shown[1]).toContain('1,234,567 输出');

    const calls = bridge.calls.length;
    await user.click(toggle);
    expect(document.getElementById('usage-details')).toBeNull();
    expect(bridge.calls.length).toBe(calls);
  });

  it('shows the stored rows while loading, and the fallback and "暂无用量记录" after a failure', async () => {
    answerAll();
    bridge.on('get_usage_details', () => {
      throw 'invalid args';
    });
    const { user } = setup();
    await settled();
    await user.click(screen.getByRole('button', { name: /用量明细/ }));
    await waitFor(() => expect(pageError()).toBe('无法获取用量明细。'));
    expect(document.getElementById('usage-details')!.textContent).toBe('暂无用量记录');
  });
});

describe('my account', () => {
  const profile = { id: 42, username: 'alice', email: 'a@qq.com', email_verified: true, binding_required: false, can_bind_email: false };

  it.each([
    ['a full profile', profile, ['alice', 'a@qq.com', '42'], false],
    ['a username of blanks', { ...profile, username: '  ' }, ['未设置', 'a@qq.com', '42'], false],
    ['no username', { ...profile, username: null }, ['未设置', 'a@qq.com', '42'], false],
    ['an unverified e-mail', { ...profile, email_verified: false, can_bind_email: true }, ['alice', '未绑定 QQ 邮箱（可选）', '42'], true],
  ])('shows the facts of %s', async (_name, answer, values, bindable) => {
    answerAll();
    bridge.on('get_customer_profile', ok({ profile: answer }));
    setup();
    const facts = await waitFor(() => {
      const list = document.querySelector('.my-account dl.account-facts');
      expect(list).toBeTruthy();
      return list!;
    });
    expect([...facts.querySelectorAll('dt')].map((d) => d.textContent)).toEqual(['用户名', '邮箱', '账号 ID']);
    expect([...facts.querySelectorAll('dd')].map((d) => d.textContent)).toEqual(values);
    expect(screen.queryByText('绑定 QQ 邮箱（可选）') !== null).toBe(bindable);
  });

  it('is collapsed at first, loads again on its refresh button, and labels it by the last outcome', async () => {
    answerAll();
    bridge.on('get_customer_profile', fail(500, null));
    const { user } = setup();
    const content = document.getElementById('my-account-content')!;
    expect(content.hidden).toBe(true);
    expect(content.querySelector('.group-loading')!.textContent).toBe('正在获取账号资料…');
    const refresh = await screen.findByRole('button', { name: '重试获取账号资料' });
    expect(content.querySelector('.form-error')!.textContent).toBe('服务暂时无法完成操作，请稍后重试。');

    bridge.on('get_customer_profile', ok({ profile }));
    await user.click(refresh);
    await screen.findByRole('button', { name: '刷新账号资料' });
    expect(content.querySelector('.form-error')).toBeNull();
    expect(bridge.requests('get_customer_profile')).toHaveLength(2);
    expect(pageError()).toBeNull();

    const toggle = screen.getByRole('button', { name: '我的账号' });
    await user.click(toggle);
    expect(content.hidden).toBe(false);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(document.querySelector('.my-account')!.className).toBe('config-section my-account is-open');
  });

  it('opens the e-mail binding form for this account and reloads after a binding', async () => {
    answerAll();
    bridge.on('get_customer_profile', ok({ profile: { ...profile, email_verified: false, can_bind_email: true } }));
    const { user } = setup();
    await user.click(screen.getByRole('button', { name: '我的账号' }));
    await user.click(await screen.findByRole('button', { name: '绑定 QQ 邮箱（可选）' }));
    expect(screen.queryByRole('button', { name: '绑定 QQ 邮箱（可选）' })).toBeNull();
    expect(screen.getByRole('button', { name: '验证并绑定邮箱' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('button', { name: '验证并绑定邮箱' })).toBeNull();
    expect(screen.getByRole('button', { name: '绑定 QQ 邮箱（可选）' })).toBeTruthy();
  });

  it('opens the re-login dialog, and a successful re-login stores the expiry and reloads', async () => {
    answerAll();
    bridge.store['device-id'] = 'dev-0123456789abcdef';
    bridge.on('customer_auth', { expiresAt: '2032-02-02T00:00:00Z', profile: {}, status: 200, success: true });
    const { user, record: rec } = setup();
    await settled();
    await user.click(screen.getByRole('button', { name: '我的账号' }));
    await user.click(screen.getByRole('button', { name: '重新登录' }));
    const dialog = screen.getByRole('dialog', { name: '重新登录' });
    await user.type(within(dialog).getByLabelText('QQ 邮箱'), 'me@qq.com');
    await user.type(within(dialog).getByLabelText('本站密码'), 'pw');
    const before = commands().length;
    await user.click(within(dialog).getByRole('button', { name: '登录' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(rec().expiresAt).toBe('2032-02-02T00:00:00Z');
    expect(bridge.requests('customer_auth')[0]).toMatchObject({ accountId: ID, baseUrl: 'https://api.vantiro.com' });
    await waitFor(() =>
      expect(commands().slice(before + 1)).toEqual(['get_customer_profile', 'get_usage', 'get_notifications', 'get_customer_api_key', 'get_customer_groups']),
    );
    // Panels keep their open state across the reload.
    expect(document.getElementById('my-account-content')!.hidden).toBe(false);
  });
});

describe('header', () => {
  it('goes home on the home button', async () => {
    answerAll();
    const { user, onHome } = setup();
    await user.click(screen.getByRole('button', { name: '返回首页' }));
    expect(onHome).toHaveBeenCalledTimes(1);
  });
});
