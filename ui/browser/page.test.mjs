// The built page in headless Chromium, served with the shell's security policy and
// driven through a fake of the shell's bridge.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { UI_DIR, closePage, eventually, fakeState, openPage, startBrowser } from './harness.mjs';
import { checkBoxProblems, unreadableButtons } from './look.mjs';

const DEVICE = 'd1e2v3i4-c5e6-4a00-8b00-0123456789ab';
// A finished product tour, so that its layer does not cover the screens under test.
const TOUR_DONE = {
  completedVersion: 1,
  seenStepIds: ['activation-code', 'activation-submit', 'open-workspace', 'api-groups', 'usage-summary', 'account-config', 'recharge', 'usage-details'],
};
const OUTPUT = process.env.VELLORAN_SCREENSHOT_DIR ?? join(UI_DIR, 'browser-output');
const STORED = {
  id: '5b1f2a9e-7c44-4f0e-9d55-2c2d1e0f9b8a',
  activationId: '',
  name: '客户账号',
  plan: '已激活',
  status: '可用',
  relayUrl: 'https://api.vantiro.com/v1',
  expiresAt: null,
  usage: { quota: 0, used: 0, hasQuota: false, unit: 'USD', updatedAt: '' },
  details: [],
  trace: { ip: '--', location: '--', tls: 'TLS' },
};

let env;
let analyzer;
before(async () => {
  env = await startBrowser();
  analyzer = await env.browser.newPage();
  await mkdir(OUTPUT, { recursive: true });
});
after(async () => {
  await env?.close();
});

describe('the page in Chromium', () => {
  it('starts on the sign-in screen under the security policy and writes an empty account list', async () => {
    const opened = await openPage(env);
    const { page } = opened;
    await page.getByRole('heading', { name: '登录与激活' }).waitFor();
    await eventually(async () => assert.deepEqual((await fakeState(page)).store, { accounts: [] }));
    const styled = await page.evaluate(() => getComputedStyle(document.querySelector('.activation-panel')).borderTopLeftRadius);
    assert.equal(styled, '24px');
    await closePage(opened);
  });

  it('activates end to end: native checks, verification e-mail, activation, workspace', async () => {
    const opened = await openPage(env, {
      answers: {
        send_customer_email_code: { value: { expiresIn: null, reason: null, retryAfter: null, status: 200, success: true } },
        activate_customer: { value: { success: true, status: 200, code: 0, reason: null, retryAfter: null, expiresAt: '2030-06-01T00:00:00Z' } },
      },
    });
    const { page } = opened;
    const submit = page.getByRole('button', { name: '验证并激活' });
    await submit.click();
    // The browser's own required-field check stops the empty form.
    assert.equal(await page.locator('input:invalid').count() > 0, true);
    assert.deepEqual((await fakeState(page)).calls, []);

    await page.getByLabel('卡密', { exact: true }).fill(' CARD-2024 ');
    await page.getByLabel('QQ 邮箱').fill('Alias@QQ.com');
    await page.getByRole('button', { name: '发送验证码' }).click();
    await page.getByRole('button', { name: /^(60|59) 秒后重发$/ }).waitFor();
    // The countdown, on a disabled button, stays readable.
    assert.deepEqual(await unreadableButtons(page, analyzer, 'countdown'), []);
    assert.equal(await page.getByRole('status').textContent(), '验证码已发送，有效期 300 秒。重发后旧验证码失效。');

    await page.getByLabel('邮箱验证码').fill('123456');
    await page.getByLabel('本站密码').fill('password-8');
    await page.getByLabel('确认密码').fill('password-8');
    await submit.click();
    await page.locator('main.workspace').waitFor();

    const state = await fakeState(page);
    const [send, activate] = state.calls;
    const deviceId = state.store['device-id'];
    assert.match(deviceId, /^[0-9a-f-]{36}$/);
    assert.deepEqual(send, {
      cmd: 'send_customer_email_code',
      args: { request: { baseUrl: 'https://api.vantiro.com', email: 'alias@qq.com', code: 'CARD-2024', deviceId } },
      hasArgs: true,
    });
    const request = activate.args.request;
    assert.deepEqual(Object.keys(request), ['baseUrl', 'code', 'deviceId', 'accountId', 'existingAccountIds', 'email', 'password', 'verifyCode']);
    assert.deepEqual({ ...request, accountId: undefined }, {
      baseUrl: 'https://api.vantiro.com',
      code: 'CARD-2024',
      deviceId,
      accountId: undefined,
      existingAccountIds: [],
      email: 'alias@qq.com',
      password: 'password-8',
      verifyCode: '123456',
    });
    await eventually(async () => {
      const { store } = await fakeState(page);
      assert.deepEqual(store.accounts, [{ ...STORED, id: request.accountId, expiresAt: '2030-06-01T00:00:00Z' }]);
    });
    await closePage(opened);
  });

  it('signs in end to end, re-logs in from the workspace and tops up from home', async () => {
    const opened = await openPage(env, {
      store: { 'device-id': DEVICE, 'product-tour': TOUR_DONE },
      answers: {
        customer_auth: [
          { value: { expiresAt: null, profile: { id: 3 }, status: 200, success: true } },
          { value: { code: null, reason: 'ACCOUNT_MISMATCH', retryAfter: null, status: 409, success: false } },
        ],
        recharge_customer: { value: { success: false, status: 400, code: 400, reason: 'INVALID_REQUEST', expiresAt: null } },
      },
    });
    const { page } = opened;
    await page.getByRole('button', { name: '已有账号登录' }).click();
    await page.getByLabel('QQ 邮箱').fill('me@qq.com');
    await page.getByLabel('本站密码').fill('pw');
    await page.getByRole('button', { name: '登录', exact: true }).click();
    await page.locator('main.workspace').waitFor();
    const first = (await fakeState(page)).calls[0].args.request;
    assert.deepEqual({ ...first, accountId: 'x' }, { baseUrl: 'https://api.vantiro.com', accountId: 'x', deviceId: DEVICE, email: 'me@qq.com', password: 'pw', bind: false });

    await page.getByRole('button', { name: '我的账号' }).click();
    await page.getByRole('button', { name: '重新登录', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: '重新登录' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    assert.equal(await dialog.isVisible(), true);
    await dialog.getByRole('button', { name: '原卡密重新登录' }).click();
    assert.deepEqual(await checkBoxProblems(page, analyzer, 'section.access-modal'), []);
    await dialog.getByRole('button', { name: '已有账号登录' }).click();
    await dialog.getByLabel('QQ 邮箱').fill('other@qq.com');
    await dialog.getByLabel('本站密码').fill('pw');
    await dialog.getByRole('button', { name: '登录', exact: true }).click();
    assert.equal(await dialog.getByRole('alert').textContent(), '登录的账号与当前本地账号不一致，未替换本地凭据。');
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'detached' });
    const second = (await fakeState(page)).calls[1].args.request;
    assert.equal(second.accountId, first.accountId);

    await page.getByRole('button', { name: '返回首页' }).click();
    await page.getByPlaceholder('输入卡密').fill('CODE');
    await page.getByRole('button', { name: '增加额度' }).click();
    assert.equal(await page.getByRole('alert').textContent(), '兑换码或请求参数格式不正确，请检查后重试。');
    assert.equal(await page.locator('p.diagnostic').textContent(), 'HTTP 400 · 业务码 400 · INVALID_REQUEST');
    await closePage(opened);
  });

  it('keeps only the account applied to Codex when several are stored', async () => {
    const ids = ['a-1', 'b-2', 'c-3'];
    const opened = await openPage(env, {
      store: { accounts: ids.map((id) => ({ ...STORED, id })), 'product-tour': TOUR_DONE },
      answers: {
        diagnose_codex_config: {
          value: { healthy: true, configured: true, currentAccountId: 'b-2', provider: 'vantiro', model: 'gpt-6', relayUrl: null, backupAvailable: true, repairedSessions: 0, restartRequired: false, issues: [], warnings: [] },
        },
      },
    });
    const { page } = opened;
    await page.getByRole('heading', { name: '为当前账号续充' }).waitFor();
    // A record without an expiry is written without the key.
    const { expiresAt: _none, ...written } = STORED;
    await eventually(async () => assert.deepEqual((await fakeState(page)).store.accounts, [{ ...written, id: 'b-2' }]));
    assert.deepEqual((await fakeState(page)).calls, [{ cmd: 'diagnose_codex_config', args: { request: {} }, hasArgs: true }]);
    await closePage(opened);
  });

  const sizes = [
    { width: 520, height: 780, narrow: false },
    { width: 420, height: 620, narrow: true },
  ];
  const screens = [
    { name: 'sign-in', seed: {}, heading: '登录与激活' },
    { name: 'top-up', seed: { store: { accounts: [STORED], 'product-tour': TOUR_DONE }, failSet: true }, heading: '为当前账号续充' },
  ];
  for (const size of sizes) {
    for (const screen of screens) {
      it(`lays out the ${screen.name} screen at ${size.width}×${size.height} without overflow`, async () => {
        const opened = await openPage(env, screen.seed, { width: size.width, height: size.height });
        const { page } = opened;
        await page.getByRole('heading', { name: screen.heading }).waitFor();
        if (screen.seed.failSet) await page.getByText('本地保存不可用。').waitFor();
        await page.screenshot({ path: join(OUTPUT, `home-${screen.name}-${size.width}x${size.height}.png`), fullPage: true });
        const layout = await page.evaluate(() => {
          const panel = document.querySelector('.activation-panel').getBoundingClientRect();
          const wide = [...document.querySelectorAll('body *')]
            .filter((el) => {
              const box = el.getBoundingClientRect();
              return box.width > 0 && (box.left < -0.5 || box.right > window.innerWidth + 0.5);
            })
            .map((el) => el.tagName + '.' + el.className);
          return {
            scrollWidth: document.documentElement.scrollWidth,
            innerWidth: window.innerWidth,
            wide,
            panelWidth: Math.round(panel.width),
            panelBorder: getComputedStyle(document.querySelector('.activation-panel')).borderTopWidth,
          };
        });
        assert.deepEqual(layout.wide, []);
        assert.equal(layout.scrollWidth <= layout.innerWidth, true);
        assert.equal(layout.panelWidth, size.narrow ? size.width : 460);
        assert.equal(layout.panelBorder, size.narrow ? '0px' : '1px');
        assert.deepEqual(await unreadableButtons(page, analyzer, screen.name), []);
        if (screen.name === 'sign-in') {
          // A chosen tab, under the pointer too.
          await page.getByRole('button', { name: '已有账号登录' }).click();
          assert.deepEqual(await unreadableButtons(page, analyzer, 'sign-in-login'), []);
          await page.getByRole('button', { name: '原卡密重新登录' }).click();
          assert.deepEqual(await checkBoxProblems(page, analyzer, '.activation-panel'), []);
        }
        await closePage(opened);
      });
    }
  }
});
