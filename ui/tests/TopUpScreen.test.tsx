import { describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { HomePage } from '../src/components/HomePage';
import { newAccount, type AccountRecord } from '../src/store';
import { bridge } from './support/bridge';
import { deferred } from './support/fakeBridge';
import { fail, ok } from './support/results';

const account = newAccount('acc-1', '', '2030-01-01T00:00:00Z');

function setup(props: { storageWritable?: boolean; record?: AccountRecord } = {}) {
  const onSuccess = vi.fn();
  const onOpen = vi.fn();
  const user = userEvent.setup();
  render(<HomePage account={props.record ?? account} storageWritable={props.storageWritable ?? true} onSuccess={onSuccess} onOpen={onOpen} />);
  const input = screen.getByPlaceholderText('输入卡密') as HTMLInputElement;
  const submit = () => document.querySelector('button.primary') as HTMLButtonElement;
  const diagnostic = () => document.querySelector('p.diagnostic') as HTMLParagraphElement;
  return { user, onSuccess, onOpen, input, submit, diagnostic };
}

describe('top-up screen', () => {
  it('lays out the form with its tour targets', () => {
    const { input, submit } = setup();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('为当前账号续充');
    expect(screen.getByText('新卡密将充值到当前登录账号。').className).toBe('intro');
    expect(input.closest('label')!.getAttribute('data-tour-id')).toBe('activation-code');
    expect([input.type, input.getAttribute('autocomplete'), input.required, input.maxLength]).toEqual(['text', 'off', true, -1]);
    expect(submit().getAttribute('data-tour-id')).toBe('activation-submit');
    expect(submit().textContent).toBe('增加额度');
    expect(submit().disabled).toBe(true);
    const open = screen.getByRole('button', { name: '进入工作区' });
    expect([open.className, open.getAttribute('data-tour-id')]).toEqual(['open-workspace', 'open-workspace']);
    expect(screen.queryByText('本地保存不可用。')).toBeNull();
  });

  it('enters the workspace and says when local saving is unavailable', async () => {
    const { user, onOpen } = setup({ storageWritable: false });
    expect(screen.getByRole('alert').textContent).toBe('本地保存不可用。');
    await user.click(screen.getByRole('button', { name: '进入工作区' }));
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  const expiries: [string, Record<string, unknown>, string | null | undefined][] = [
    ['a new expiry', { expiresAt: '2031-01-01T00:00:00Z' }, '2031-01-01T00:00:00Z'],
    ['a null expiry clears it', { expiresAt: null }, null],
    ['no expiry key keeps it', {}, '2030-01-01T00:00:00Z'],
  ];
  it.each(expiries)('success with %s', async (_name, data, expected) => {
    bridge.on('recharge_customer', ok(data));
    const { user, input, submit, onSuccess } = setup();
    await user.type(input, '  CODE-1 ');
    const answer = deferred();
    const realInvoke = bridge.invoke;
    bridge.invoke = (cmd, ...rest) => answer.promise.then(() => realInvoke(cmd, ...rest));
    try {
      await user.click(submit());
      expect(submit().textContent).toBe('正在验证');
      expect(submit().querySelector('svg.spin')).not.toBeNull();
      expect(submit().disabled).toBe(true);
      await act(async () => answer.resolve(undefined));
    } finally {
      bridge.invoke = realInvoke;
    }
    await waitFor(() => expect(onSuccess).toHaveBeenCalledWith({ ...account, expiresAt: expected }));
    expect(bridge.requests('recharge_customer')).toStrictEqual([{ accountId: 'acc-1', code: 'CODE-1' }]);
    expect(input.value).toBe('');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
  });

  const failures: [string, () => unknown, string, string][] = [
    ['status, code and reason', () => fail(400, 'INVALID_REQUEST', { code: 400, expiresAt: null }), '兑换码或请求参数格式不正确，请检查后重试。', 'HTTP 400 · 业务码 400 · INVALID_REQUEST'],
    ['a Chinese reason at status 0', () => fail(0, '找不到该账号的安全凭据，请重新添加账号。', { expiresAt: null }), '服务器未能完成操作。', ''],
    ['a renewal failing locally', () => fail(0, 'SESSION_UNAVAILABLE', { code: -1, expiresAt: null }), '账号凭据已变更或无法读取，请重新打开账号后重试。', '业务码 -1 · SESSION_UNAVAILABLE'],
    ['a reason with other characters', () => fail(409, 'REDEEM_CODE_USED ', { code: 0, expiresAt: null }), '服务器未能完成操作。', 'HTTP 409 · 业务码 0'],
    ['a relay code on a 600 status', () => fail(600, 'X:Y-Z_1', { code: 7, expiresAt: null }), '服务暂时无法完成操作，请稍后重试。', '业务码 7 · X:Y-Z_1'],
    ['a rejection of the shell', () => { throw 'invalid args `request` for command `recharge_customer`'; }, '激活失败，请稍后重试。', ''],
  ];
  it.each(failures)('failure with %s', async (_name, answer, message, line) => {
    bridge.on('recharge_customer', answer);
    const { user, input, submit, diagnostic, onSuccess } = setup();
    await user.type(input, 'CODE');
    await user.click(submit());
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(diagnostic().textContent).toBe(line);
    expect(diagnostic().getAttribute('aria-live')).toBe('polite');
    expect(input.value).toBe('CODE');
    expect(onSuccess).not.toHaveBeenCalled();
    expect(submit().textContent).toBe('增加额度');
  });

  it('refuses a code of 65 characters before sending, with an empty diagnostic line', async () => {
    const { user, input, submit, diagnostic } = setup();
    await user.type(input, 'x'.repeat(65));
    await user.click(submit());
    expect((await screen.findByRole('alert')).textContent).toBe('兑换码长度应为 1～64 个字符。');
    expect(diagnostic().textContent).toBe('');
    expect(bridge.calls).toEqual([]);
  });

  it('a new attempt clears the old message and line', async () => {
    bridge.on('recharge_customer', fail(400, 'INVALID_REQUEST', { code: 400, expiresAt: null }));
    const { user, input, submit, diagnostic } = setup();
    await user.type(input, 'CODE');
    await user.click(submit());
    await screen.findByRole('alert');
    bridge.on('recharge_customer', ok({ expiresAt: null }));
    await user.click(submit());
    expect(screen.queryByRole('alert')).toBeNull();
    expect(diagnostic().textContent).toBe('');
  });
});
