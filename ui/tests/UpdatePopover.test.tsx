import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { useState } from 'preact/hooks';
import { UpdateMenu } from '../src/components/UpdatePopover';
import { deferred } from './support/fakeBridge';

const LATEST = 'https://api.github.com/repos/vantiro/velloran/releases/latest';

interface FakeAnswer {
  status: number;
  json: () => Promise<unknown>;
}

const answer = (status: number, body: string): FakeAnswer => ({ status, json: async () => JSON.parse(body) });

let fetchMock: ReturnType<typeof vi.fn>;
beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
});

// The menu as the workspace holds it: open state outside, toggled by the menu.
function Host() {
  const [open, setOpen] = useState(false);
  return <UpdateMenu open={open} onOpenChange={setOpen} />;
}

function setup() {
  render(<Host />);
  return {
    user: userEvent.setup(),
    toggle: () => screen.getByRole('button', { name: '更新' }),
    popover: () => screen.queryByRole('dialog', { name: '软件更新' }),
    result: () => screen.getByRole('status'),
    rows: () => [...document.querySelectorAll('.update-row')].map((row) => row.textContent),
  };
}

describe('update check results', () => {
  const cases: { name: string; respond: () => Promise<FakeAnswer>; text: string; latest: string | null; action: 'link' | 'retry' }[] = [
    { name: 'the same version', respond: async () => answer(200, '{"tag_name":"v0.4.0"}'), text: '当前已是最新版', latest: 'v0.4.0', action: 'retry' },
    { name: 'a newer tag without "v"', respond: async () => answer(200, '{"tag_name":"0.5.0"}'), text: '发现新版本 v0.5.0', latest: 'v0.5.0', action: 'link' },
    { name: 'a newer minor by number', respond: async () => answer(200, '{"tag_name":"v0.10.0"}'), text: '发现新版本 v0.10.0', latest: 'v0.10.0', action: 'link' },
    { name: 'an older release', respond: async () => answer(200, '{"tag_name":"v0.3.9"}'), text: '当前已是最新版', latest: 'v0.3.9', action: 'retry' },
    { name: 'a pre-release tag', respond: async () => answer(200, '{"tag_name":"v1.0.0-beta.1"}'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'a capital V', respond: async () => answer(200, '{"tag_name":"V1.0.0"}'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'two parts only', respond: async () => answer(200, '{"tag_name":"1.0"}'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'a numeric tag', respond: async () => answer(200, '{"tag_name":5}'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'a null body', respond: async () => answer(200, 'null'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'a body that is not JSON', respond: async () => answer(200, '<html>'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'the last success status (299)', respond: async () => answer(299, '{"tag_name":"v0.5.0"}'), text: '发现新版本 v0.5.0', latest: 'v0.5.0', action: 'link' },
    { name: 'a redirect status with a release body (300)', respond: async () => answer(300, '{"tag_name":"v0.5.0"}'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'no release yet (404)', respond: async () => answer(404, '{"tag_name":"v9.0.0"}'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'the request limit (403)', respond: async () => answer(403, '{"message":"rate limit"}'), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
    { name: 'a network failure', respond: () => Promise.reject(new TypeError('Failed to fetch')), text: '检查失败，请稍后重试。', latest: null, action: 'retry' },
  ];
  for (const c of cases) {
    it(`${c.name}: "${c.text}"`, async () => {
      fetchMock.mockImplementation(c.respond);
      const u = setup();
      await u.user.click(u.toggle());
      await waitFor(() => expect(u.result().textContent).not.toBe('正在检查更新…'));
      expect(u.result().textContent).toBe(c.text);
      expect(u.result().classList.contains('is-available')).toBe(c.action === 'link');
      expect(u.rows()).toEqual(c.latest ? ['当前版本v0.4.0', `最新版本${c.latest}`] : ['当前版本v0.4.0']);
      const link = document.querySelector<HTMLAnchorElement>('a.update-link');
      const retry = screen.queryByRole('button', { name: '重新检查' });
      if (c.action === 'link') {
        expect(link!.textContent).toBe('查看更新');
        expect(link!.getAttribute('href')).toBe(`https://github.com/vantiro/velloran/releases/tag/${c.latest}`);
        expect(link!.target).toBe('_blank');
        expect(link!.rel).toBe('noreferrer');
        expect(retry).toBeNull();
      } else {
        expect(link).toBeNull();
        expect(retry!.className).toBe('update-retry');
      }
    });
  }
});

describe('update menu', () => {
  it('sends nothing while closed; opening sends one bare GET and shows "checking" at once', async () => {
    fetchMock.mockImplementation(() => deferred().promise);
    const u = setup();
    expect(u.toggle().getAttribute('aria-expanded')).toBe('false');
    expect(u.toggle().title).toBe('检查更新');
    expect(u.popover()).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
    await u.user.click(u.toggle());
    expect(u.toggle().getAttribute('aria-expanded')).toBe('true');
    expect(u.popover()!.getAttribute('aria-modal')).toBeNull();
    expect(u.result().textContent).toBe('正在检查更新…');
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe(LATEST);
    expect(init.method).toBe('GET');
    expect(init.headers).toEqual({ Accept: 'application/vnd.github+json' });
    expect(init.credentials).toBe('omit');
    expect(init.body).toBeUndefined();
  });

  it('closes only through its close button or the header button', async () => {
    fetchMock.mockImplementation(async () => answer(200, '{"tag_name":"v0.4.0"}'));
    const u = setup();
    await u.user.click(u.toggle());
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await u.user.click(document.body);
    expect(u.popover()).not.toBeNull();
    await u.user.click(screen.getByRole('button', { name: '关闭' }));
    expect(u.popover()).toBeNull();
    expect(u.toggle().getAttribute('aria-expanded')).toBe('false');
    await u.user.click(u.toggle());
    expect(u.popover()).not.toBeNull();
    await u.user.click(u.toggle());
    expect(u.popover()).toBeNull();
  });

  it('an answer to a check closed while under way is never shown; reopening checks anew', async () => {
    const first = deferred<FakeAnswer>();
    const second = deferred<FakeAnswer>();
    const answers = [first, second];
    fetchMock.mockImplementation(() => answers.shift()!.promise);
    const u = setup();
    await u.user.click(u.toggle());
    await u.user.click(u.toggle());
    await u.user.click(u.toggle());
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(fetchMock.mock.calls[0][1].signal.aborted).toBe(true);
    await act(async () => {
      first.resolve(answer(200, '{"tag_name":"v9.0.0"}'));
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(u.result().textContent).toBe('正在检查更新…');
    await act(async () => second.resolve(answer(200, '{"tag_name":"v0.4.0"}')));
    await waitFor(() => expect(u.result().textContent).toBe('当前已是最新版'));
  });

  it('every opening starts from "checking", never from an earlier result', async () => {
    const later = deferred<FakeAnswer>();
    fetchMock.mockImplementationOnce(async () => answer(200, '{"tag_name":"v0.5.0"}')).mockImplementationOnce(() => later.promise);
    const u = setup();
    await u.user.click(u.toggle());
    await waitFor(() => expect(u.result().textContent).toBe('发现新版本 v0.5.0'));
    await u.user.click(u.toggle());
    await u.user.click(u.toggle());
    expect(u.result().textContent).toBe('正在检查更新…');
    expect(u.rows()).toEqual(['当前版本v0.4.0']);
  });

  it('"重新检查" sends again and shows "checking" until the new answer', async () => {
    const retried = deferred<FakeAnswer>();
    fetchMock.mockImplementationOnce(() => Promise.reject(new TypeError('offline'))).mockImplementationOnce(() => retried.promise);
    const u = setup();
    await u.user.click(u.toggle());
    await u.user.click(await screen.findByRole('button', { name: '重新检查' }));
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(u.result().textContent).toBe('正在检查更新…');
    expect(screen.queryByRole('button', { name: '重新检查' })).toBeNull();
    await act(async () => retried.resolve(answer(200, '{"tag_name":"0.5.0"}')));
    await waitFor(() => expect(u.result().textContent).toBe('发现新版本 v0.5.0'));
  });

  it('opening the release link leaves the popover open', async () => {
    fetchMock.mockImplementation(async () => answer(200, '{"tag_name":"v0.5.0"}'));
    const u = setup();
    await u.user.click(u.toggle());
    const link = await screen.findByRole('link', { name: '查看更新' });
    link.addEventListener('click', (event) => event.preventDefault());
    await u.user.click(link);
    expect(u.popover()).not.toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});
