import { describe, expect, it } from 'vitest';
import { render, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { App } from '../src/components/App';
import { newAccount, type AccountRecord } from '../src/store';
import { bridge } from './support/bridge';
import { deferred } from './support/fakeBridge';
import { ok, report } from './support/results';

const record = (id: string): AccountRecord => newAccount(id, '', '2030-01-01T00:00:00Z');

async function started() {
  render(<App />);
  await waitFor(() => expect(document.querySelector('.loading-panel')).toBeNull());
  // Let the write-back after loading go out.
  await waitFor(() => expect(bridge.storeOps.some((o) => o.op === 'get')).toBe(true));
}

describe('start-up', () => {
  it('shows only the loading panel until the store has been read', async () => {
    const gate = deferred();
    const realPlugin = bridge.plugin;
    bridge.plugin = (name, op, args) => (op === 'load' ? gate.promise.then(() => realPlugin(name, op, args)) : realPlugin(name, op, args));
    try {
      const { container } = render(<App />);
      const panel = container.querySelector('main.activation-shell > section.activation-panel.loading-panel');
      expect(panel).not.toBeNull();
      expect(panel!.querySelector('svg.spin')).not.toBeNull();
      expect(screen.queryByRole('heading')).toBeNull();
      gate.resolve(undefined);
      expect(await screen.findByRole('heading', { name: '登录与激活' })).toBeTruthy();
    } finally {
      bridge.plugin = realPlugin;
    }
  });

  it('first start: sign-in screen, and the store then holds an empty account list', async () => {
    await started();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('登录与激活');
    await waitFor(() => expect(bridge.sets('accounts')).toEqual([[]]));
  });

  it.each([
    ['an object', { id: 'x' }],
    ['a text', 'x'],
    ['null', null],
  ])('accounts holding %s are replaced by an empty list', async (_name, value) => {
    bridge.store.accounts = value;
    await started();
    await waitFor(() => expect(bridge.store.accounts).toEqual([]));
  });

  it('one record: no diagnosis, shown as stored on the top-up screen', async () => {
    bridge.store.accounts = [record('only')];
    await started();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('为当前账号续充');
    expect(bridge.calls).toEqual([]);
    await waitFor(() => expect(bridge.sets('accounts')).toEqual([[record('only')]]));
  });

  it('three records: the one applied to Codex stays, chosen by an empty diagnosis request', async () => {
    bridge.store.accounts = [record('a'), record('b'), record('c')];
    bridge.on('diagnose_codex_config', report('b'));
    await started();
    expect(bridge.calls).toEqual([{ cmd: 'diagnose_codex_config', args: { request: {} }, hasArgs: true }]);
    await waitFor(() => expect(bridge.store.accounts).toEqual([record('b')]));
  });

  it.each([
    ['the diagnosis fails', () => { throw 'CODEX_CONFIG_INVALID: x'; }],
    ['no current account', () => report(null)],
    ['an unknown current account', () => report('zzz')],
    ['an answer that is no report', () => null],
  ])('two records and %s: the first stays', async (_name, answer) => {
    bridge.store.accounts = [record('a'), record('b')];
    bridge.on('diagnose_codex_config', answer);
    await started();
    await waitFor(() => expect(bridge.store.accounts).toEqual([record('a')]));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('an unreadable store: the message in place of the form, and nothing is written', async () => {
    bridge.failGet = true;
    await started();
    expect(screen.getByText('请使用桌面端并确保本地存储可用。').className).toBe('form-error');
    expect(screen.queryByRole('button', { name: '验证并激活' })).toBeNull();
    await new Promise((r) => setTimeout(r, 20));
    expect(bridge.sets()).toEqual([]);
  });
});

describe('saving and pages', () => {
  it('a failed write stops all later writes and shows on the top-up screen', async () => {
    bridge.store.accounts = [record('a')];
    // The tour was finished before, so its card does not take the focus.
    bridge.store['product-tour'] = { completedVersion: 1, seenStepIds: [] };
    bridge.failSet = true;
    bridge.on('recharge_customer', ok({ expiresAt: null }));
    await started();
    expect(await screen.findByText('本地保存不可用。')).toBeTruthy();
    const writesBefore = bridge.sets().length;
    // A top-up still works and changes the list in memory, without a write.
    const user = userEvent.setup();
    await user.type(screen.getByPlaceholderText('输入卡密'), 'CODE');
    await user.click(screen.getByRole('button', { name: '增加额度' }));
    await waitFor(() => expect(bridge.requests('recharge_customer')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(bridge.storeOps.filter((o) => o.op === 'set')).toHaveLength(writesBefore);
  });

  it.each([
    ['without expiresAt', { success: true, status: 200, profile: {} }],
    ['with a null expiresAt', { success: true, status: 200, expiresAt: null, profile: {} }],
  ])('a sign-in answer %s is stored without an expiry key', async (_name, answer) => {
    bridge.store['product-tour'] = { completedVersion: 1, seenStepIds: [] };
    bridge.on('customer_auth', answer);
    await started();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '已有账号登录' }));
    await user.type(screen.getByLabelText('QQ 邮箱'), 'me@qq.com');
    await user.type(screen.getByLabelText('本站密码'), 'pw');
    await user.click(screen.getByRole('button', { name: '登录' }));
    await waitFor(() => expect(bridge.store.accounts).toHaveLength(1));
    const [stored] = bridge.store.accounts as Record<string, unknown>[];
    expect(Object.keys(stored)).not.toContain('expiresAt');
    expect(JSON.stringify(bridge.sets('accounts'))).not.toContain('null');
  });

  it('a top-up answer with a null expiry removes the stored expiry key', async () => {
    bridge.store.accounts = [record('a')];
    bridge.store['product-tour'] = { completedVersion: 1, seenStepIds: [] };
    bridge.on('recharge_customer', ok({ expiresAt: null }));
    await started();
    const user = userEvent.setup();
    await user.type(screen.getByPlaceholderText('输入卡密'), 'CODE');
    await user.click(screen.getByRole('button', { name: '增加额度' }));
    const { expiresAt: _dropped, ...rest } = record('a');
    await waitFor(() => expect(bridge.store.accounts).toStrictEqual([rest]));
  });

  it('enters the workspace and comes back home; the list is written after each change', async () => {
    bridge.store.accounts = [record('a')];
    bridge.store['product-tour'] = { completedVersion: 1, seenStepIds: [] };
    bridge.on('recharge_customer', ok({ expiresAt: '2031-05-05T00:00:00Z' }));
    await started();
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: '进入工作区' }));
    expect(document.querySelector('main.workspace')).not.toBeNull();
    await user.click(screen.getByRole('button', { name: '返回首页' }));
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('为当前账号续充');
    await user.type(screen.getByPlaceholderText('输入卡密'), 'CODE');
    await user.click(screen.getByRole('button', { name: '增加额度' }));
    await waitFor(() => expect(bridge.store.accounts).toEqual([{ ...record('a'), expiresAt: '2031-05-05T00:00:00Z' }]));
  });
});
