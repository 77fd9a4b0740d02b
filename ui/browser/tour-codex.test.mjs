// The first-run tour, the Codex block and the update popover in Chromium, over the
// real page: the tour's walk from the home page into the workspace and its place above
// every other layer, the Codex confirmation flow, and the popover's box.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { UI_DIR, closePage, eventually, fakeState, openPage, startBrowser } from './harness.mjs';
import { ACCOUNT, TOUR_DONE, appliedReport, officialReport, workspaceAnswers } from './fixtures.mjs';

const OUTPUT = process.env.VELLORAN_SCREENSHOT_DIR ?? join(UI_DIR, 'browser-output');
const SEED = { store: { accounts: [ACCOUNT] }, answers: workspaceAnswers(appliedReport()) };
const LATEST = 'https://api.github.com/repos/vantiro/velloran/releases/latest';

let env;
before(async () => {
  env = await startBrowser();
  await mkdir(OUTPUT, { recursive: true });
});
after(async () => {
  await env?.close();
});

// Where the highlight, card and target stand, and what is on top at the window's centre.
function geometry(page, target) {
  return page.evaluate((id) => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, left: r.left, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const card = document.querySelector('.tour-card');
    const layer = document.querySelector('.product-tour');
    const centre = document.elementFromPoint(window.innerWidth / 2, window.innerHeight / 2);
    return {
      target: box(document.querySelector(`[data-tour-id="${id}"]`)),
      highlight: box(document.querySelector('.tour-highlight')),
      card: box(card),
      above: card.classList.contains('is-above'),
      progress: card.querySelector('.tour-progress').textContent,
      layerOnTop: layer.contains(centre),
      layerIsBodyChild: layer.parentElement === document.body,
      zIndex: getComputedStyle(layer).zIndex,
      width: window.innerWidth,
      height: window.innerHeight,
    };
  }, target);
}

async function showsStep(page, progress, target) {
  await eventually(async () => assert.equal(await page.locator('.tour-progress span').nth(1).textContent(), progress));
  // The highlight glides and the page scrolls smoothly; wait until both are still.
  await eventually(async () => {
    const before = JSON.stringify(await geometry(page, target));
    await new Promise((resolve) => setTimeout(resolve, 150));
    assert.equal(JSON.stringify(await geometry(page, target)), before);
  });
  return geometry(page, target);
}

function assertFramed(g) {
  // The highlight is the target grown by 6 px on each side (unless cut at an edge).
  assert.ok(Math.abs(g.highlight.top - Math.max(4, g.target.top - 6)) < 1.5, JSON.stringify(g));
  assert.ok(Math.abs(g.highlight.left - Math.max(4, g.target.left - 6)) < 1.5, JSON.stringify(g));
  assert.ok(g.card.left >= 12 - 0.5 && g.card.right <= g.width - 12 + 0.5, JSON.stringify(g));
  if (g.above) assert.ok(Math.abs(g.card.bottom - (g.highlight.top - 14)) < 1.5, JSON.stringify(g));
  else if (g.card.top > 12.5) assert.ok(Math.abs(g.card.top - (g.highlight.bottom + 14)) < 1.5, JSON.stringify(g));
  assert.equal(g.layerOnTop, true);
  assert.equal(g.layerIsBodyChild, true);
  assert.equal(g.zIndex, '200');
}

describe('the product tour in Chromium', () => {
  it('walks from the top-up screen into the workspace and completes the version', async () => {
    const opened = await openPage(env, SEED);
    const { page } = opened;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const first = await showsStep(page, '1 / 8', 'activation-code');
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(OUTPUT, 'tour-home-step1-520x780.png') });
    assertFramed(first);
    assert.equal(first.above, false);
    assert.equal(first.card.width, 360);

    for (const [progress, target] of [
      ['2 / 8', 'activation-submit'],
      ['3 / 8', 'open-workspace'],
      ['4 / 8', 'api-groups'],
      ['5 / 8', 'usage-summary'],
      ['6 / 8', 'account-config'],
      ['7 / 8', 'recharge'],
      ['8 / 8', 'usage-details'],
    ]) {
      await page.keyboard.press('Enter');
      const g = await showsStep(page, progress, target);
      assertFramed(g);
      if (progress === '4 / 8') {
        assert.equal(await page.locator('main.workspace').count(), 1);
        await page.screenshot({ path: join(OUTPUT, 'tour-workspace-step4-520x780.png') });
      }
      if (progress === '6 / 8') await page.screenshot({ path: join(OUTPUT, 'tour-workspace-step6-520x780.png') });
    }
    await page.screenshot({ path: join(OUTPUT, 'tour-workspace-step8-520x780.png') });
    await page.getByRole('button', { name: '完成' }).click();
    await page.locator('.product-tour').waitFor({ state: 'detached' });
    const { store } = await fakeState(page);
    assert.equal(store['product-tour'].completedVersion, 1);
    assert.equal(store['product-tour'].seenStepIds.length, 8);
    await closePage(opened);
  });

  it('moves one step per double press, places the card above a low target and keeps the page unclickable', async () => {
    // Slow store answers keep each save under way long enough for the second press.
    const opened = await openPage(env, { ...SEED, delayMs: 250 }, { width: 520, height: 620 });
    const { page } = opened;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await showsStep(page, '1 / 8', 'activation-code');
    // Two quick presses move one step: the second comes before the next card shows.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await showsStep(page, '2 / 8', 'activation-submit');
    assert.deepEqual((await fakeState(page)).store['product-tour'].seenStepIds, ['activation-code']);
    await page.keyboard.press('Enter');
    const g = await showsStep(page, '3 / 8', 'open-workspace');
    assertFramed(g);
    assert.equal(g.above, true);
    await page.screenshot({ path: join(OUTPUT, 'tour-home-step3-520x620.png') });
    // A click on the target itself lands on the tour layer, not the page.
    await page.mouse.click(g.target.left + g.target.width / 2, g.target.top + g.target.height / 2);
    assert.equal(await page.locator('main.workspace').count(), 0);
    await page.keyboard.press('Escape');
    await page.locator('.product-tour').waitFor({ state: 'detached' });
    assert.equal((await fakeState(page)).store['product-tour'].completedVersion, 1);
    await closePage(opened);
  });

  it('narrow window: the card spans the width less 24 px with its narrow padding', async () => {
    const opened = await openPage(env, SEED, { width: 420, height: 620 });
    const { page } = opened;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const g = await showsStep(page, '1 / 8', 'activation-code');
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(OUTPUT, 'tour-home-step1-420x620.png') });
    assertFramed(g);
    assert.equal(g.card.width, 360);
    const style = await page.evaluate(() => {
      const s = getComputedStyle(document.querySelector('.tour-card'));
      return { padding: s.padding, radius: s.borderTopLeftRadius };
    });
    assert.deepEqual(style, { padding: '17px 16px 15px', radius: '14px' });
    await closePage(opened);
  });
});

function seed(answers, delayMs) {
  return { store: { accounts: [ACCOUNT], 'product-tour': TOUR_DONE }, answers, delayMs };
}

async function enter(page) {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.getByRole('button', { name: '进入工作区' }).click();
  await page.locator('.codex-actions').waitFor();
}

const label = (page) => page.locator('.codex-state span').textContent();

describe('the Codex block in Chromium', () => {
  it('applies after confirmation: busy, then the success line and the applied state', async () => {
    const answers = workspaceAnswers(officialReport({ backupAvailable: false }));
    answers.apply_codex_config = { value: appliedReport({ repairedSessions: 2 }) };
    const opened = await openPage(env, seed(answers, 400));
    const { page } = opened;
    await enter(page);
    await eventually(async () => assert.equal(await label(page), '官方配置'));
    assert.equal(await page.locator('.codex-restore').isDisabled(), true);
    await page.getByRole('button', { name: '一键修改' }).click();
    const dialog = page.getByRole('dialog', { name: '确认修改 Codex 配置？' });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '取消');
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(OUTPUT, 'codex-confirm-apply-520x780.png') });
    // A press inside the dialog that ends on the backdrop keeps it open.
    const title = await page.locator('#codex-confirm-title').boundingBox();
    await page.mouse.move(title.x + 5, title.y + 5);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await dialog.isVisible(), true);

    await page.getByRole('button', { name: '确认修改' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.codex-apply').textContent(), '正在修改');
    assert.equal(await page.locator('.codex-apply svg.spin').count(), 1);
    assert.equal(await page.locator('.codex-restore').isDisabled(), true);
    const success = page.locator('.codex-actions .form-success');
    await success.waitFor();
    assert.equal(await success.textContent(), '已应用代理配置 / gpt-6，迁移 2 个历史任务。请重启 Codex。');
    assert.equal(await label(page), '当前账号已应用');
    const badge = await page.evaluate(() => getComputedStyle(document.querySelector('.codex-state span.is-active')).color);
    assert.equal(badge, 'rgb(53, 102, 71)');
    assert.equal(await page.locator('.codex-apply').textContent(), '重新应用');
    await page.locator('.codex-actions').scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(OUTPUT, 'codex-applied-520x780.png') });
    const calls = (await fakeState(page)).calls.filter((c) => c.cmd.includes('codex'));
    assert.deepEqual(
      calls.map((c) => [c.cmd, c.args]),
      [
        ['diagnose_codex_config', { request: { accountId: ACCOUNT.id } }],
        ['apply_codex_config', { request: { accountId: ACCOUNT.id } }],
      ],
    );
    await closePage(opened);
  });

  it('a failed rollback reads as such, never as the lesser failure, and keeps the report', async () => {
    const answers = workspaceAnswers(appliedReport());
    answers.restore_official_codex_config = {
      reject: 'CODEX_ROLLBACK_FAILED: CODEX_STATE_DB_BUSY: Codex 历史任务数据库正在使用。；回滚失败：CODEX_WRITE_FAILED: 无法写入。',
    };
    const opened = await openPage(env, seed(answers));
    const { page } = opened;
    await enter(page);
    await eventually(async () => assert.equal(await label(page), '当前账号已应用'));
    await page.getByRole('button', { name: '还原官方配置' }).click();
    await page.getByRole('button', { name: '确认还原' }).click();
    const error = page.locator('.codex-actions .form-error');
    await error.waitFor();
    assert.equal(await error.textContent(), '配置操作及自动回滚均失败，请勿启动 Codex，并联系技术支持。');
    assert.equal(await label(page), '当前账号已应用');
    assert.deepEqual((await fakeState(page)).calls.find((c) => c.cmd === 'restore_official_codex_config'), {
      cmd: 'restore_official_codex_config',
      hasArgs: false,
    });
    await page.locator('.codex-actions').scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(OUTPUT, 'codex-rollback-failed-520x780.png') });
    await closePage(opened);
  });
});

describe('the update popover in Chromium', () => {
  it('hangs 248 px wide under its button and shows a newer release', async () => {
    const opened = await openPage(env, seed(workspaceAnswers(appliedReport())));
    const { page } = opened;
    const requests = [];
    // Answered inside the browser: nothing leaves the machine.
    await page.route(LATEST, (route) => {
      requests.push(route.request());
      return route.fulfill({
        status: 200,
        headers: { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'application/json' },
        body: JSON.stringify({ tag_name: 'v0.5.0', name: 'Velloran 0.5.0' }),
      });
    });
    await enter(page);
    assert.equal(requests.length, 0);
    const toggle = page.getByRole('button', { name: '更新' });
    await toggle.click();
    const popover = page.getByRole('dialog', { name: '软件更新' });
    await popover.waitFor();
    await eventually(async () => assert.equal(await popover.getByRole('status').textContent(), '发现新版本 v0.5.0'));
    assert.equal(requests.length, 1);
    assert.equal(requests[0].method(), 'GET');
    assert.equal(requests[0].headers().accept, 'application/vnd.github+json');
    assert.equal(requests[0].headers().cookie, undefined);
    const link = popover.getByRole('link', { name: '查看更新' });
    assert.equal(await link.getAttribute('href'), 'https://github.com/vantiro/velloran/releases/tag/v0.5.0');
    const box = await page.evaluate(() => {
      const button = document.querySelector('.update-menu .icon-button').getBoundingClientRect();
      const pop = document.querySelector('.update-popover');
      const r = pop.getBoundingClientRect();
      return { width: r.width, gap: r.top - button.bottom, rightOffset: r.right - button.right, zIndex: getComputedStyle(pop).zIndex };
    });
    assert.deepEqual(box, { width: 248, gap: 9, rightOffset: 0, zIndex: '50' });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(OUTPUT, 'update-available-520x780.png') });
    // Escape and a click elsewhere leave it open.
    await page.keyboard.press('Escape');
    await page.mouse.click(20, 400);
    assert.equal(await popover.isVisible(), true);
    await popover.getByRole('button', { name: '关闭' }).click();
    await popover.waitFor({ state: 'detached' });
    assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
    await closePage(opened);
  });
});
