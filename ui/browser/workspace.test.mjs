// The workspace in Chromium: the loads it sends on entry, its look at the window's
// first and smallest sizes, and the Codex confirmation dialog over it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { UI_DIR, closePage, eventually, fakeState, openPage, startBrowser } from './harness.mjs';
import { amountProblems, unreadableButtons, wrongSizes } from './look.mjs';

const OUTPUT = process.env.VELLORAN_SCREENSHOT_DIR ?? join(UI_DIR, 'browser-output');
const ID = '5b1f2a9e-7c44-4f0e-9d55-2c2d1e0f9b8a';
const TOUR_DONE = {
  completedVersion: 1,
  seenStepIds: ['activation-code', 'activation-submit', 'open-workspace', 'api-groups', 'usage-summary', 'account-config', 'recharge', 'usage-details'],
};
const ACCOUNT = {
  id: ID,
  activationId: '',
  name: '客户账号',
  plan: '已激活',
  status: '可用',
  relayUrl: 'https://api.vantiro.com/v1',
  expiresAt: '2030-06-01T00:00:00Z',
  usage: { quota: 0, used: 0, hasQuota: false, unit: 'USD', updatedAt: '' },
  details: Array.from({ length: 12 }, (_, i) => ({
    id: String(i + 1),
    model: i === 0 ? 'a-very-long-model-name-that-does-not-fit-in-one-narrow-row-20240601' : 'gpt-6',
    time: `2024-06-01T0${i % 10}:00:00Z`,
    inputTokens: 1234567 * (i + 1),
    outputTokens: 890 * i,
    status: '成功',
  })),
  trace: { ip: '--', location: '--', tls: 'TLS' },
};
const ok = (data) => ({ value: { success: true, status: 200, code: 0, reason: null, ...data } });
const GROUPS = [
  { id: 1, name: '默认分组', description: null, platform: 'openai', rateMultiplier: 1 },
  { id: 2, name: '高速分组带一个很长的名字', description: null, platform: 'anthropic-long-platform', rateMultiplier: 1.25 },
  { id: 3, name: '备用', description: null, platform: 'gemini', rateMultiplier: 0.8 },
  { id: 4, name: '企业', description: null, platform: 'openai', rateMultiplier: 2 },
];
const REPORT = {
  healthy: true, configured: true, currentAccountId: ID, provider: 'vantiro', model: 'gpt-6', relayUrl: 'https://api.vantiro.com/v1',
  backupAvailable: true, repairedSessions: 0, restartRequired: false, issues: [], warnings: [],
};
const SEED = {
  store: { 'device-id': 'd1e2v3i4-c5e6-4a00-8b00-0123456789ab', accounts: [ACCOUNT], 'product-tour': TOUR_DONE },
  answers: {
    get_customer_profile: ok({ profile: { id: 1024, username: 'customer-with-a-rather-long-name', email: 'someone.long.alias@qq.com', email_verified: true, binding_required: false, can_bind_email: false } }),
    diagnose_codex_config: { value: REPORT },
    get_usage: ok({ usage: { quota: 200, used: 130, remaining: 70, hasQuota: true, unit: 'USD', mode: null, planName: '专业版套餐' } }),
    get_notifications: ok({
      items: [
        { id: '11', title: '系统维护通知：今晚 23:00 至次日 01:00 进行升级维护', content: '维护期间服务可能短暂不可用，请提前保存工作。'.repeat(3), time: '2024-06-01T00:00:00Z', read: false },
        { id: '12', title: '通知', content: '', time: null, read: true },
      ],
    }),
    get_customer_api_key: ok({ apiKey: { id: 7, group: GROUPS[1] } }),
    get_customer_groups: ok({ items: GROUPS }),
    get_usage_details: ok({ items: ACCOUNT.details.map(({ id, model, time, inputTokens, outputTokens }) => ({ id, model, createdAt: time, inputTokens, outputTokens })) }),
  },
};
const ENTRY = ['get_customer_profile', 'diagnose_codex_config', 'get_usage', 'get_notifications', 'get_customer_api_key', 'get_customer_groups'];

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

async function enter(page) {
  await page.getByRole('button', { name: '进入工作区' }).click();
  await page.locator('main.workspace').waitFor();
  await page.locator('.group-switcher button').first().waitFor();
  await page.getByText('已同步', { exact: false }).waitFor();
}

// Elements that stick out of the window sideways, and whether the page scrolls sideways.
function overflow(page) {
  return page.evaluate(() => {
    const inScroller = (el) => el.closest('.group-switcher, .usage-content') !== null && !el.matches('.group-switcher, .usage-content');
    const wide = [...document.querySelectorAll('body *')]
      .filter((el) => {
        if (inScroller(el)) return false;
        const box = el.getBoundingClientRect();
        return box.width > 0 && (box.left < -0.5 || box.right > window.innerWidth + 0.5);
      })
      .map((el) => `${el.tagName}.${el.className?.baseVal ?? el.className}`);
    return { wide, scrolls: document.documentElement.scrollWidth > window.innerWidth };
  });
}

describe('the workspace in Chromium', () => {
  it('sends the six loads in order on entry and all of them again after going home and back', async () => {
    const opened = await openPage(env, SEED);
    const { page } = opened;
    await enter(page);
    await eventually(async () => assert.deepEqual((await fakeState(page)).calls.map((c) => c.cmd), ENTRY));
    for (const call of (await fakeState(page)).calls) assert.deepEqual(call.args, { request: { accountId: ID } });

    await page.getByRole('button', { name: '我的账号' }).click();
    await page.getByRole('button', { name: '通知' }).click();
    await page.getByRole('button', { name: '返回首页' }).click();
    await enter(page);
    await eventually(async () => assert.deepEqual((await fakeState(page)).calls.map((c) => c.cmd), [...ENTRY, ...ENTRY]));
    assert.equal(await page.locator('#my-account-content').isHidden(), true);
    assert.equal(await page.locator('.notification-panel').count(), 0);
    await closePage(opened);
  });

  for (const size of [
    { width: 520, height: 780 },
    { width: 420, height: 620 },
  ]) {
    it(`lays the workspace out at ${size.width}×${size.height} without sideways overflow`, async () => {
      const opened = await openPage(env, SEED, size);
      const { page } = opened;
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await enter(page);
      await page.getByRole('button', { name: '通知' }).click();
      await page.getByRole('button', { name: '我的账号' }).click();
      await page.getByRole('button', { name: /用量明细/ }).click();
      await page.getByRole('button', { name: /用量明细/ }).and(page.locator(':enabled')).waitFor();
      await page.locator('.usage-row').first().waitFor();
      assert.equal(await page.locator('main.workspace > .form-error').count(), 0);
      await page.getByText('customer-with-a-rather-long-name').waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(OUTPUT, `workspace-${size.width}x${size.height}.png`), fullPage: true });

      assert.deepEqual(await overflow(page), { wide: [], scrolls: false });
      const look = await page.evaluate(() => {
        const box = (sel) => document.querySelector(sel).getBoundingClientRect();
        const style = (sel) => getComputedStyle(document.querySelector(sel));
        const switcher = document.querySelector('.group-switcher');
        const content = document.querySelector('.usage-content');
        return {
          column: Math.round(box('main.workspace').width),
          sideRule: style('main.workspace').borderLeftWidth,
          factsLabel: style('.config-section:not(.my-account) .account-facts > div').gridTemplateColumns.split(' ')[0],
          groupsScroll: switcher.scrollWidth > switcher.clientWidth,
          detailsHeight: Math.round(content.getBoundingClientRect().height),
          detailsScroll: content.scrollHeight > content.clientHeight,
          meter: document.querySelector('.usage-meter').className,
          badge: document.querySelector('.notification-button i').textContent,
        };
      });
      const narrow = size.width <= 480;
      assert.equal(look.column, narrow ? size.width : 520 - 0);
      assert.equal(look.sideRule, narrow ? '0px' : '1px');
      assert.equal(look.factsLabel, narrow ? '105px' : '120px');
      assert.equal(look.groupsScroll, true);
      assert.equal(look.detailsHeight, 336);
      assert.equal(look.detailsScroll, true);
      assert.equal(look.meter, 'usage-meter is-medium');
      assert.equal(look.badge, '1');
      assert.deepEqual(await wrongSizes(page), []);
      assert.deepEqual(await unreadableButtons(page, analyzer, 'workspace'), []);
      await closePage(opened);
    });
  }

  // The longest amounts the relay sends: fifteen figures with the dollar sign or
  // a currency code, as a balance and as a quota with its used part.
  const LONG = 9999999999999.99;
  const longUsages = [
    { quota: 98765432.19, used: 0, remaining: 98765432.19, hasQuota: false, unit: 'CNY', shown: '98,765,432.19 CNY' },
    { quota: LONG, used: 0, remaining: LONG, hasQuota: false, unit: 'USD', shown: '$9,999,999,999,999.99' },
    { quota: LONG, used: 0, remaining: LONG, hasQuota: false, unit: 'USDT', shown: '9,999,999,999,999.99 USDT' },
    { quota: LONG, used: LONG, remaining: LONG, hasQuota: true, unit: 'USDT', shown: '9,999,999,999,999.99 USDT' },
  ];
  it('keeps the longest amounts on one line inside their card from 520 down to 360 px wide', async () => {
    const found = [];
    for (const { shown, ...usage } of longUsages) {
      for (const width of [520, 420, 360]) {
        const answers = { ...SEED.answers, get_usage: ok({ usage: { ...usage, mode: null, planName: null } }) };
        const opened = await openPage(env, { ...SEED, answers }, { width, height: 700 });
        const { page } = opened;
        await enter(page);
        await page.locator('section.usage-summary h1', { hasText: shown }).waitFor();
        const tag = `amount-${usage.unit}-${usage.hasQuota ? 'quota' : 'balance'}-${width}`;
        await page.locator('section.usage-summary').screenshot({ path: join(OUTPUT, `${tag}.png`) });
        found.push(...(await amountProblems(page, analyzer)).map((problem) => `${tag}: ${problem}`));
        await closePage(opened);
      }
    }
    assert.deepEqual(found, []);
  });

  it('shows the Codex confirmation dialog above the workspace, confirm on top when narrow', async () => {
    for (const size of [
      { width: 520, height: 780 },
      { width: 420, height: 620 },
    ]) {
      const opened = await openPage(env, SEED, size);
      const { page } = opened;
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await enter(page);
      const restore = page.locator('.codex-restore');
      await eventually(async () => assert.equal(await restore.isEnabled(), true));
      await restore.click();
      const dialog = page.getByRole('dialog');
      await dialog.waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(OUTPUT, `workspace-confirm-${size.width}x${size.height}.png`) });
      const geometry = await page.evaluate(() => {
        const cancel = document.querySelector('.modal-cancel').getBoundingClientRect();
        const confirm = document.querySelector('.modal-confirm').getBoundingClientRect();
        const modal = document.querySelector('.confirmation-modal').getBoundingClientRect();
        return { confirmAbove: confirm.bottom <= cancel.top, sideBySide: Math.abs(confirm.top - cancel.top) < 1, fits: modal.left >= 0 && modal.right <= window.innerWidth };
      });
      assert.equal(geometry.fits, true);
      if (size.width <= 480) assert.equal(geometry.confirmAbove, true);
      else assert.equal(geometry.sideBySide, true);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal((await fakeState(page)).calls.some((c) => c.cmd === 'restore_official_codex_config'), false);
      await closePage(opened);
    }
  });
});
