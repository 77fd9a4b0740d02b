import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { AccountAccessForm, type AccountAccessFormProps } from '../src/components/AccountAccessForm';
import { bridge } from './support/bridge';
import { deferred } from './support/fakeBridge';
import { fail, ok } from './support/results';

const BASE = 'https://api.vantiro.com';
const DEVICE = 'dev-0123456789abcdef';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function setup(props: Partial<AccountAccessFormProps> = {}) {
  const onSuccess = vi.fn();
  const user = userEvent.setup();
  const view = render(<AccountAccessForm onSuccess={onSuccess} {...props} />);
  return { user, onSuccess, ...view };
}

// Inputs by their label text.
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const tab = (name: string) => within(screen.getByRole('navigation', { name: '账号入口' })).getByRole('button', { name });
const form = () => document.querySelector('section.account-access form') as HTMLFormElement;

function labels(): string[] {
  return [...document.querySelectorAll('fieldset label')].map((l) => l.textContent ?? '');
}

describe('modes', () => {
  const cases: [string, Partial<AccountAccessFormProps>, string[], string, string[], string[]][] = [
    ['sign-in screen', {}, ['卡密激活', '已有账号登录', '原卡密重新登录'], '卡密激活', ['卡密', 'QQ 邮箱', '邮箱验证码', '本站密码', '确认密码'], ['发送验证码', '验证并激活']],
    ['an account', { accountId: 'acc', onCancel: () => {} }, ['已有账号登录', '原卡密重新登录'], '已有账号登录', ['QQ 邮箱', '本站密码'], ['登录', '取消', '忘记密码']],
    ['binding', { accountId: 'acc', binding: true, onCancel: () => {} }, [], '', ['QQ 邮箱', '邮箱验证码', '本站密码', '确认密码'], ['发送验证码', '验证并绑定邮箱', '取消']],
  ];
  it.each(cases)('%s', (_name, props, tabs, pressed, fields, buttons) => {
    setup(props);
    const nav = screen.queryByRole('navigation', { name: '账号入口' });
    if (tabs.length === 0) {
      expect(nav).toBeNull();
      expect(screen.getByText(/^绑定为可选操作。/).className).toBe('intro');
    } else {
      const tabButtons = within(nav!).getAllByRole('button');
      expect(tabButtons.map((b) => b.textContent)).toEqual(tabs);
      expect(tabButtons.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent)).toEqual([pressed]);
    }
    expect(labels()).toEqual(fields);
    const outsideTabs = screen.getAllByRole('button').filter((b) => !nav?.contains(b));
    expect(outsideTabs.map((b) => b.textContent)).toEqual(buttons);
  });

  it('gives each input the attributes of its field', () => {
    setup();
    const code = field('卡密');
    expect([code.type, code.getAttribute('autocomplete'), code.required, code.maxLength]).toEqual(['password', 'off', true, 64]);
    const email = field('QQ 邮箱');
    expect([email.type, email.placeholder, email.getAttribute('autocomplete'), email.required]).toEqual(['email', '完整邮箱，例如 name@qq.com', 'username', true]);
    const verify = field('邮箱验证码');
    expect([verify.inputMode, verify.getAttribute('autocomplete'), verify.maxLength, verify.required]).toEqual(['numeric', 'one-time-code', 6, true]);
    expect(field('本站密码').getAttribute('autocomplete')).toBe('new-password');
    expect(field('确认密码').getAttribute('autocomplete')).toBe('new-password');
    expect(screen.getByText('这是本站登录密码，不是 QQ 邮箱密码或 SMTP 授权码。').className).toBe('diagnostic');
    expect(button('验证并激活').className).toBe('primary');
  });

  it('restore shows only the card code until the bound-e-mail box is ticked', async () => {
    const { user } = setup();
    await user.click(tab('原卡密重新登录'));
    expect(screen.getByText('未补绑老账号可仅用原卡密恢复。已绑定账号还需验证邮箱和本站密码。').className).toBe('intro');
    expect(labels()).toEqual(['卡密', '我已绑定 QQ 邮箱']);
    await user.click(screen.getByLabelText('我已绑定 QQ 邮箱'));
    expect(labels()).toEqual(['卡密', '我已绑定 QQ 邮箱', 'QQ 邮箱', '本站密码']);
    expect(field('本站密码').getAttribute('autocomplete')).toBe('current-password');
    expect(document.querySelector('label.access-check')).not.toBeNull();
  });
});

async function fillActivation(user: ReturnType<typeof userEvent.setup>, values: { code?: string; email?: string; password?: string; confirm?: string; verify?: string }) {
  if (values.code !== undefined) await user.type(field('卡密'), values.code);
  if (values.email !== undefined) await user.type(field('QQ 邮箱'), values.email);
  if (values.verify !== undefined) await user.type(field('邮箱验证码'), values.verify);
  if (values.password !== undefined) await user.type(field('本站密码'), values.password);
  if (values.confirm !== undefined) await user.type(field('确认密码'), values.confirm);
}

describe('activation submission', () => {
  const checks: [string, { email: string; password: string; confirm: string; verify: string }, string][] = [
    ['another mail domain', { email: 'me@163.com', password: 'password1', confirm: 'password1', verify: '123456' }, '请填写完整的 QQ 邮箱，支持英文别名。'],
    ['seven characters', { email: 'me@qq.com', password: 'passwor', confirm: 'passwor', verify: '123456' }, '新密码至少 8 个字符，最多 72 个 UTF-8 字节。'],
    ['25 Chinese characters (75 bytes)', { email: 'me@qq.com', password: '密'.repeat(25), confirm: '密'.repeat(25), verify: '123456' }, '新密码至少 8 个字符，最多 72 个 UTF-8 字节。'],
    ['mismatch before a five-digit code', { email: 'me@qq.com', password: 'password1', confirm: 'password2', verify: '12345' }, '两次输入的密码不一致。'],
    ['length before mismatch and code', { email: 'me@qq.com', password: 'short12', confirm: 'short12', verify: '12345' }, '新密码至少 8 个字符，最多 72 个 UTF-8 字节。'],
    ['a five-digit code', { email: 'me@qq.com', password: 'password1', confirm: 'password1', verify: '12345' }, '请输入 6 位数字验证码。'],
    ['a code that is not digits', { email: 'me@qq.com', password: 'password1', confirm: 'password1', verify: '12345a' }, '请输入 6 位数字验证码。'],
  ];
  it.each(checks)('%s stops before any store access or command', async (_name, values, message) => {
    const { user } = setup();
    await fillActivation(user, { code: 'CARD', ...values });
    fireEvent.submit(form());
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', message);
    expect(bridge.calls).toEqual([]);
    expect(bridge.storeOps).toEqual([]);
    // The secrets are emptied; card code and address stay.
    expect([field('本站密码').value, field('确认密码').value, field('邮箱验证码').value]).toEqual(['', '', '']);
    expect([field('卡密').value, field('QQ 邮箱').value]).toEqual(['CARD', values.email]);
  });

  it('sends the activation with every key and hands over the new account', async () => {
    bridge.on('activate_customer', ok({ retryAfter: null, expiresAt: '2030-01-01T00:00:00Z' }));
    const { user, onSuccess } = setup();
    await fillActivation(user, { code: ' CARD-9 ', email: '  Me.Alias@QQ.COM ', password: '八个中文字符密码', confirm: '八个中文字符密码', verify: '123456' });
    await user.click(button('验证并激活'));
    expect(onSuccess).toHaveBeenCalledTimes(1);
    const [id, expiresAt] = onSuccess.mock.calls[0];
    expect(id).toMatch(UUID);
    expect(expiresAt).toBe('2030-01-01T00:00:00Z');
    const deviceId = bridge.store['device-id'];
    expect(deviceId).toMatch(UUID);
    expect(bridge.requests('activate_customer')).toStrictEqual([
      {
        baseUrl: BASE,
        code: 'CARD-9',
        deviceId,
        accountId: id,
        existingAccountIds: [],
        email: 'me.alias@qq.com',
        password: '八个中文字符密码',
        verifyCode: '123456',
      },
    ]);
    // An e-mail input's value drops surrounding blanks by itself.
    expect([field('卡密').value, field('本站密码').value, field('QQ 邮箱').value]).toEqual(['', '', 'Me.Alias@QQ.COM']);
  });

  it('uses a new account id for every attempt on the sign-in screen', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('customer_auth', fail(401, 'INVALID_CREDENTIALS', { code: null, retryAfter: null }));
    const { user } = setup();
    await user.click(tab('已有账号登录'));
    for (let i = 0; i < 2; i++) {
      if (i === 0) await user.type(field('QQ 邮箱'), 'me@qq.com');
      await user.type(field('本站密码'), 'x');
      await user.click(button('登录'));
      expect(await screen.findByRole('alert')).toHaveProperty('textContent', '邮箱或本站密码不正确。');
    }
    const [first, second] = bridge.requests('customer_auth') as { accountId: string }[];
    expect(first.accountId).toMatch(UUID);
    expect(second.accountId).toMatch(UUID);
    expect(first.accountId).not.toBe(second.accountId);
  });

  it('shows the fallback when the store fails while getting the device id', async () => {
    bridge.failLoad = true;
    const { user } = setup({ accountId: 'acc' });
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'pw');
    await user.click(button('登录'));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', '操作失败，请稍后重试。');
    expect(bridge.calls).toEqual([]);
  });

  it('shows the fallback, not the text, when the shell rejects the command', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('customer_auth', () => {
      throw 'invalid args `request` for command `customer_auth`: missing field `email`';
    });
    const { user } = setup({ accountId: 'acc' });
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'pw');
    await user.click(button('登录'));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', '操作失败，请稍后重试。');
  });

  it('passes the device id of the store to the card-code checks of the call', async () => {
    bridge.store['device-id'] = '  ' + 'd'.repeat(16) + '  ';
    bridge.on('activate_customer', ok({ expiresAt: null }));
    const { user } = setup({ accountId: 'acc' });
    await user.click(tab('原卡密重新登录'));
    await user.type(field('卡密'), 'CARD');
    await user.click(button('登录'));
    expect(bridge.requests('activate_customer')).toStrictEqual([
      { baseUrl: BASE, code: 'CARD', deviceId: 'd'.repeat(16), accountId: 'acc', existingAccountIds: ['acc'] },
    ]);
  });
});

describe('restore and sign-in', () => {
  it('ticks the box and asks for the address when the account has a bound e-mail', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('activate_customer', fail(400, 'CREDENTIALS_REQUIRED', { code: 40001, retryAfter: null, expiresAt: null }));
    const { user, onSuccess } = setup();
    await user.click(tab('原卡密重新登录'));
    await user.type(field('卡密'), 'CARD');
    await user.click(button('登录'));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', '此账号已绑定邮箱，请补充邮箱和本站密码。');
    expect((screen.getByLabelText('我已绑定 QQ 邮箱') as HTMLInputElement).checked).toBe(true);
    expect(field('卡密').value).toBe('CARD');

    bridge.on('activate_customer', ok({ expiresAt: null }));
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'any');
    await user.click(button('登录'));
    const [first, second] = bridge.requests('activate_customer') as Record<string, unknown>[];
    expect(Object.keys(first)).toEqual(['baseUrl', 'code', 'deviceId', 'accountId', 'existingAccountIds']);
    expect(second).toMatchObject({ email: 'me@qq.com', password: 'any' });
    expect(Object.keys(second)).not.toContain('verifyCode');
    expect(onSuccess).toHaveBeenCalledWith(second.accountId, null);
  });

  it('signs in with any password, sending the stored device id as it is', async () => {
    bridge.store['device-id'] = ' ' + DEVICE;
    bridge.on('customer_auth', { success: true, status: 200, expiresAt: null, profile: {} });
    const { user, onSuccess } = setup({ accountId: 'acc', baseUrl: 'https://other.example' });
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), '1');
    await user.click(button('登录'));
    expect(bridge.requests('customer_auth')).toStrictEqual([
      { baseUrl: 'https://other.example', accountId: 'acc', deviceId: ' ' + DEVICE, email: 'me@qq.com', password: '1', bind: false },
    ]);
    expect(onSuccess).toHaveBeenCalledWith('acc', null);
  });

  it('binds with the verification code and the form account', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('customer_auth', { success: true, status: 200, expiresAt: '2030-02-02T00:00:00Z', profile: {} });
    const { user, onSuccess } = setup({ accountId: 'acc', binding: true });
    await fillActivation(user, { email: 'me@qq.com', password: 'password1', confirm: 'password1', verify: '654321' });
    await user.click(button('验证并绑定邮箱'));
    expect(bridge.requests('customer_auth')).toStrictEqual([
      { baseUrl: BASE, accountId: 'acc', deviceId: DEVICE, email: 'me@qq.com', password: 'password1', bind: true, verifyCode: '654321' },
    ]);
    expect(onSuccess).toHaveBeenCalledWith('acc', '2030-02-02T00:00:00Z');
  });

  it('offers the forgot-password notice and a cancel that empties the secrets', async () => {
    const onCancel = vi.fn();
    const { user } = setup({ accountId: 'acc', onCancel });
    await user.click(button('忘记密码'));
    expect(screen.getByRole('status').textContent).toBe('请前往服务网站找回密码；当前安装包尚未配置找回密码页面地址。');
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'secret');
    await user.click(button('取消'));
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect([field('本站密码').value, field('QQ 邮箱').value]).toEqual(['', 'me@qq.com']);
    expect(bridge.calls).toEqual([]);
  });

  it('disables tabs, fields and buttons while a submission runs', async () => {
    bridge.store['device-id'] = DEVICE;
    const answer = deferred();
    bridge.on('customer_auth', () => answer.promise);
    const { user } = setup({ accountId: 'acc', onCancel: () => {} });
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'pw');
    await user.click(button('登录'));
    expect(button('正在处理…').disabled).toBe(true);
    expect((document.querySelector('fieldset') as HTMLFieldSetElement).disabled).toBe(true);
    expect([tab('已有账号登录'), tab('原卡密重新登录'), button('取消'), button('忘记密码')].every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    await act(async () => answer.resolve(fail(409, 'ACCOUNT_MISMATCH', { code: null, retryAfter: null })));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', '登录的账号与当前本地账号不一致，未替换本地凭据。');
    expect(button('登录').disabled).toBe(false);
  });
});

describe('verification e-mails and the countdown', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function setupWithClock(props: Partial<AccountAccessFormProps> = {}) {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout', 'Date'] });
    const onSuccess = vi.fn();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<AccountAccessForm onSuccess={onSuccess} {...props} />);
    return { user, onSuccess };
  }

  const tick = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });

  it.each([
    ['another domain', 'me@163.com'],
    ['a space inside', 'me @qq.com'],
    ['a second at sign', 'me@x@qq.com'],
    ['nothing before the at sign', '@qq.com'],
  ])('the send button refuses %s', async (_name, email) => {
    const { user } = setup();
    await user.type(field('卡密'), 'CARD');
    await user.type(field('QQ 邮箱'), email);
    await user.click(button('发送验证码'));
    expect(screen.getByRole('alert').textContent).toBe('请填写完整的 QQ 邮箱，支持英文别名。');
    expect(bridge.calls).toEqual([]);
  });

  it('is disabled until a card code is typed', async () => {
    const { user } = setup();
    expect(button('发送验证码').disabled).toBe(true);
    await user.type(field('卡密'), '  ');
    expect(button('发送验证码').disabled).toBe(true);
    await user.type(field('卡密'), 'C');
    expect(button('发送验证码').disabled).toBe(false);
  });

  it('counts down 60 seconds after a send without a wait and names 300 seconds', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('send_customer_email_code', { expiresIn: null, reason: null, retryAfter: null, status: 200, success: true });
    const { user } = setupWithClock();
    await user.type(field('卡密'), ' CARD ');
    await user.type(field('QQ 邮箱'), 'Me@QQ.com');
    await user.click(button('发送验证码'));
    expect(bridge.requests('send_customer_email_code')).toStrictEqual([{ baseUrl: BASE, email: 'me@qq.com', code: 'CARD', deviceId: DEVICE }]);
    expect(screen.getByRole('status').textContent).toBe('验证码已发送，有效期 300 秒。重发后旧验证码失效。');
    expect(button('60 秒后重发').disabled).toBe(true);
    await tick(1000);
    expect(button('59 秒后重发').disabled).toBe(true);
    // The submit button of the activation stays usable.
    expect(button('验证并激活').disabled).toBe(false);
    await tick(59000);
    expect(button('发送验证码').disabled).toBe(false);
  });

  it('uses the wait and validity the answer gives', async () => {
    bridge.on('send_customer_email_code', { expiresIn: 600, reason: null, retryAfter: 5, status: 200, success: true });
    const { user } = setupWithClock({ accountId: 'acc', binding: true });
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.click(button('发送验证码'));
    expect(bridge.requests('send_customer_email_code')).toStrictEqual([{ baseUrl: BASE, email: 'me@qq.com', accountId: 'acc' }]);
    expect(bridge.storeOps).toEqual([]);
    expect(screen.getByRole('status').textContent).toBe('验证码已发送，有效期 600 秒。重发后旧验证码失效。');
    expect(button('5 秒后重发').disabled).toBe(true);
    await tick(5000);
    expect(button('发送验证码').disabled).toBe(false);
  });

  it('a refused send with a wait counts down the send button only', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('send_customer_email_code', { expiresIn: null, reason: 'EMAIL_SERVICE_UNAVAILABLE', retryAfter: 30, status: 429, success: false });
    const { user } = setupWithClock();
    await user.type(field('卡密'), 'CARD');
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.click(button('发送验证码'));
    expect(screen.getByRole('alert').textContent).toBe('邮件服务暂不可用，请稍后重试。');
    expect(button('30 秒后重发').disabled).toBe(true);
    expect(button('验证并激活').disabled).toBe(false);
  });

  it('a sign-in refused with a wait of 30 seconds holds the submit button that long', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('customer_auth', { code: null, reason: 'RATE_LIMITED', retryAfter: 30, status: 429, success: false });
    const { user } = setupWithClock({ accountId: 'acc' });
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'pw');
    await user.click(button('登录'));
    expect(screen.getByRole('alert').textContent).toBe('请求过于频繁，请等待后再试。');
    expect(button('登录').disabled).toBe(true);
    await tick(29000);
    expect(button('登录').disabled).toBe(true);
    await tick(1000);
    expect(button('登录').disabled).toBe(false);
  });

  it('a tab change empties the inputs and unticks the box, but keeps the address and the countdown', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('send_customer_email_code', { expiresIn: 300, reason: null, retryAfter: 60, status: 200, success: true });
    const { user } = setupWithClock();
    await user.type(field('卡密'), 'CARD');
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'password1');
    await user.click(button('发送验证码'));
    await user.click(tab('原卡密重新登录'));
    await user.click(screen.getByLabelText('我已绑定 QQ 邮箱'));
    await user.click(tab('卡密激活'));
    expect(screen.queryByRole('status')).toBeNull();
    expect([field('卡密').value, field('本站密码').value, field('QQ 邮箱').value]).toEqual(['', '', 'me@qq.com']);
    await user.click(tab('原卡密重新登录'));
    expect((screen.getByLabelText('我已绑定 QQ 邮箱') as HTMLInputElement).checked).toBe(false);
    // The running countdown holds the submit button of this mode.
    expect(button('登录').disabled).toBe(true);
    await user.click(tab('卡密激活'));
    expect(button(/^\d+ 秒后重发$/).disabled).toBe(true);
  });

  it('choosing the shown tab again empties its inputs and its message too', async () => {
    const { user } = setupWithClock({ accountId: 'acc' });
    await user.click(tab('原卡密重新登录'));
    await user.type(field('卡密'), 'CARD');
    await user.click(screen.getByLabelText('我已绑定 QQ 邮箱'));
    await user.type(field('QQ 邮箱'), 'me@qq.com');
    await user.type(field('本站密码'), 'password1');
    await user.click(button('忘记密码'));
    expect(screen.getByRole('status')).toBeTruthy();
    await user.click(tab('原卡密重新登录'));
    expect(screen.queryByRole('status')).toBeNull();
    expect((screen.getByLabelText('我已绑定 QQ 邮箱') as HTMLInputElement).checked).toBe(false);
    expect(field('卡密').value).toBe('');
    await user.click(screen.getByLabelText('我已绑定 QQ 邮箱'));
    expect([field('本站密码').value, field('QQ 邮箱').value]).toEqual(['', 'me@qq.com']);
  });
});
