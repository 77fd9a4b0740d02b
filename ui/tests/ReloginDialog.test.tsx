import { describe, expect, it, vi } from 'vitest';
import { render, screen, within } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { ReloginDialog, reloginBaseUrl } from '../src/components/ReloginDialog';
import { bridge } from './support/bridge';
import { fail } from './support/results';

const DEVICE = 'dev-0123456789abcdef';

function setup(relayUrl = 'https://api.vantiro.com/v1') {
  const onUpdate = vi.fn();
  const onClose = vi.fn();
  const onReload = vi.fn();
  const user = userEvent.setup();
  render(<ReloginDialog account={{ id: 'acc-1', relayUrl }} onUpdate={onUpdate} onClose={onClose} onReload={onReload} />);
  return { user, onUpdate, onClose, onReload };
}

async function signIn(user: ReturnType<typeof userEvent.setup>) {
  await user.type(screen.getByLabelText('QQ 邮箱'), 'me@qq.com');
  await user.type(screen.getByLabelText('本站密码'), 'pw');
  await user.click(screen.getByRole('button', { name: '登录' }));
}

describe('re-login dialog', () => {
  it.each([
    ['https://api.vantiro.com/v1', 'https://api.vantiro.com'],
    ['https://relay.example/v1/', 'https://relay.example'],
    ['https://relay.example/v2', 'https://relay.example/v2'],
    ['https://relay.example/v1/v1', 'https://relay.example/v1'],
    ['https://relay.example//', 'https://relay.example//'],
  ])('derives the service address from %s', (relayUrl, expected) => {
    expect(reloginBaseUrl(relayUrl)).toBe(expected);
  });

  it('is a modal dialog with the sign-in form of the stored account, without activation', () => {
    setup();
    const dialog = screen.getByRole('dialog', { name: '重新登录' });
    expect(dialog.className).toBe('confirmation-modal access-modal');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.parentElement!.className).toBe('modal-backdrop');
    expect(within(dialog).getByRole('heading', { level: 2 }).textContent).toBe('重新登录当前账号');
    const tabs = within(screen.getByRole('navigation', { name: '账号入口' })).getAllByRole('button');
    expect(tabs.map((t) => t.textContent)).toEqual(['已有账号登录', '原卡密重新登录']);
  });

  it('stays open on Escape and on a click beside it', async () => {
    const { user, onClose } = setup();
    await user.keyboard('{Escape}');
    await user.click(document.querySelector('.modal-backdrop')!);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('signs in under the same account id at the derived address, then updates, closes and reloads', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('customer_auth', { expiresAt: null, profile: {}, status: 200, success: true });
    const { user, onUpdate, onClose, onReload } = setup('https://relay.example/v1/');
    await signIn(user);
    expect(bridge.requests('customer_auth')).toStrictEqual([
      { baseUrl: 'https://relay.example', accountId: 'acc-1', deviceId: DEVICE, email: 'me@qq.com', password: 'pw', bind: false },
    ]);
    expect(onUpdate).toHaveBeenCalledWith('acc-1', { expiresAt: null });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onReload).toHaveBeenCalledTimes(1);
  });

  it('restores with the original card code, naming the account as existing', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('activate_customer', { success: true, status: 200, code: 0, reason: null, retryAfter: null, expiresAt: '2030-01-01T00:00:00Z' });
    const { user, onUpdate } = setup();
    await user.click(screen.getByRole('button', { name: '原卡密重新登录' }));
    await user.type(screen.getByLabelText('卡密'), 'CARD');
    await user.click(screen.getByRole('button', { name: '登录' }));
    expect(bridge.requests('activate_customer')).toStrictEqual([
      { baseUrl: 'https://api.vantiro.com', code: 'CARD', deviceId: DEVICE, accountId: 'acc-1', existingAccountIds: ['acc-1'] },
    ]);
    expect(onUpdate).toHaveBeenCalledWith('acc-1', { expiresAt: '2030-01-01T00:00:00Z' });
  });

  it('stays open with the message when another account signs in', async () => {
    bridge.store['device-id'] = DEVICE;
    bridge.on('customer_auth', fail(409, 'ACCOUNT_MISMATCH'));
    const { user, onUpdate, onClose } = setup();
    await signIn(user);
    expect((await screen.findByRole('alert')).textContent).toBe('登录的账号与当前本地账号不一致，未替换本地凭据。');
    expect(onUpdate).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('cancel closes without sending or storing', async () => {
    const { user, onClose } = setup();
    await user.type(screen.getByLabelText('本站密码'), 'pw');
    await user.click(screen.getByRole('button', { name: '取消' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(bridge.calls).toEqual([]);
    expect(bridge.storeOps).toEqual([]);
  });
});
