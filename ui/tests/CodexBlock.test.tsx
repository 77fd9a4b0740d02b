import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import userEvent from '@testing-library/user-event';
import { CodexConfigActions } from '../src/components/CodexBlock';
import type { CodexConfigReport } from '../src/types';
import { bridge } from './support/bridge';
import { appliedReport, codexReport } from './support/codexReports';
import { deferred } from './support/fakeBridge';

const ME = 'acc-me';

// Lets every answer already given run through its handlers.
const settled = () => new Promise((resolve) => setTimeout(resolve, 20));

function block() {
  return {
    label: () => document.querySelector('.codex-state span')!,
    line: () => document.querySelector('.codex-state p')!.textContent,
    apply: () => document.querySelector<HTMLButtonElement>('.codex-apply')!,
    restore: () => document.querySelector<HTMLButtonElement>('.codex-restore')!,
    error: () => screen.queryByRole('alert')?.textContent ?? null,
    message: () => screen.queryByRole('status')?.textContent ?? null,
    dialog: () => screen.queryByRole('dialog'),
  };
}

// Shows the block once its diagnosis has answered with `report`.
async function shown(report: CodexConfigReport | string, groupAssigned = true) {
  bridge.on('diagnose_codex_config', () => {
    if (typeof report === 'string') throw report;
    return report;
  });
  const view = render(<CodexConfigActions accountId={ME} groupAssigned={groupAssigned} />);
  const b = block();
  await waitFor(() => expect(b.label().textContent !== '正在检查' || b.error() !== null).toBe(true));
  return { ...b, view, user: userEvent.setup() };
}

describe('Codex block state', () => {
  const cases: {
    name: string;
    report: CodexConfigReport;
    group: boolean;
    label: string;
    active: boolean;
    apply: string;
    applyDisabled: boolean;
    restoreDisabled: boolean;
  }[] = [
    {
      name: 'applied for this account',
      report: appliedReport(ME),
      group: true,
      label: '当前账号已应用',
      active: true,
      apply: '重新应用',
      applyDisabled: false,
      restoreDisabled: false,
    },
    {
      name: 'applied for another account',
      report: appliedReport('acc-other'),
      group: true,
      label: '其他账号已应用',
      active: false,
      apply: '一键修改',
      applyDisabled: false,
      restoreDisabled: false,
    },
    {
      name: 'broken configuration',
      report: appliedReport(ME, { healthy: false, issues: ['Codex API Key 与当前账号不一致。'] }),
      group: true,
      label: '配置异常',
      active: false,
      apply: '一键修改',
      applyDisabled: false,
      restoreDisabled: false,
    },
    {
      name: 'official configuration without a backup',
      report: codexReport(),
      group: true,
      label: '官方配置',
      active: false,
      apply: '一键修改',
      applyDisabled: false,
      restoreDisabled: true,
    },
    {
      name: 'no key group, backup present',
      report: codexReport({ backupAvailable: true }),
      group: false,
      label: '官方配置',
      active: false,
      apply: '一键修改',
      applyDisabled: true,
      restoreDisabled: false,
    },
  ];
  for (const c of cases) {
    it(`${c.name}: "${c.label}"`, async () => {
      const b = await shown(c.report, c.group);
      expect(b.label().textContent).toBe(c.label);
      expect(b.label().classList.contains('is-active')).toBe(c.active);
      expect(b.apply().textContent).toBe(c.apply);
      expect(b.apply().disabled).toBe(c.applyDisabled);
      expect(b.restore().disabled).toBe(c.restoreDisabled);
      expect(bridge.calls).toEqual([{ cmd: 'diagnose_codex_config', args: { request: { accountId: ME } }, hasArgs: true }]);
    });
  }

  it('lays out title, label, line, then the two buttons', async () => {
    await shown(appliedReport(ME));
    const root = document.querySelector('div.codex-actions')!;
    expect(root.querySelector('.codex-state strong')!.textContent).toBe('Codex 一键配置');
    expect(root.querySelector('.codex-state p')!.textContent).toBe('代理配置 · gpt-6');
    expect([...root.querySelectorAll('.codex-buttons button')].map((b) => b.className)).toEqual(['codex-apply', 'codex-restore']);
  });

  it('a failed diagnosis: the mapped message, still checking, restore off, apply on', async () => {
    const b = await shown('CODEX_CONFIG_INVALID: config.toml 不是有效的 TOML。');
    expect(b.error()).toBe('Codex 配置无效，未完成修改。');
    expect(b.label().textContent).toBe('正在检查');
    expect(b.restore().disabled).toBe(true);
    expect(b.apply().disabled).toBe(false);
  });

  it('shows "正在检查" with both actions closed to a missing report while the diagnosis runs', () => {
    bridge.on('diagnose_codex_config', () => deferred().promise);
    render(<CodexConfigActions accountId={ME} groupAssigned={true} />);
    const b = block();
    expect(b.label().textContent).toBe('正在检查');
    expect(b.restore().disabled).toBe(true);
    expect(b.line()).toBe('修改前自动保存首次官方基线');
  });

  it('diagnoses again only when the account changes, and drops the old answer', async () => {
    const first = deferred();
    const second = deferred();
    const answers = [first, second];
    bridge.on('diagnose_codex_config', () => answers.shift()!.promise);
    const view = render(<CodexConfigActions accountId="acc-1" groupAssigned={true} />);
    view.rerender(<CodexConfigActions accountId="acc-1" groupAssigned={false} />);
    expect(bridge.requests('diagnose_codex_config')).toEqual([{ accountId: 'acc-1' }]);
    view.rerender(<CodexConfigActions accountId="acc-2" groupAssigned={true} />);
    expect(bridge.requests('diagnose_codex_config')).toEqual([{ accountId: 'acc-1' }, { accountId: 'acc-2' }]);
    await act(async () => {
      first.resolve(appliedReport('acc-1'));
      await settled();
    });
    expect(block().label().textContent).toBe('正在检查');
    await act(async () => second.resolve(appliedReport('acc-2')));
    await waitFor(() => expect(block().label().textContent).toBe('当前账号已应用'));
  });

  it('a diagnosis answering after the block went away changes nothing', async () => {
    const answer = deferred();
    bridge.on('diagnose_codex_config', () => answer.promise);
    const view = render(<CodexConfigActions accountId={ME} groupAssigned={true} />);
    view.unmount();
    await act(async () => answer.reject('CODEX_HOME_UNAVAILABLE: x'));
    expect(document.querySelector('.codex-actions')).toBeNull();
  });
});

describe('Codex confirmation dialog', () => {
  it.each([
    ['apply', '.codex-apply', '确认修改 Codex 配置？', '将备份当前官方配置，并修改 auth.json、config.toml 和历史任务 Provider。', '操作完成后', '确认修改', 'modal-confirm'],
    ['restore', '.codex-restore', '确认还原官方配置？', '将恢复本工具首次修改前的官方配置，并迁移历史任务。账号记录不会删除。', '还原完成后', '确认还原', 'modal-confirm is-restore'],
  ])('%s: a modal dialog with its texts, focus on "取消"', async (_op, opener, title, description, lead, confirm, confirmClass) => {
    const b = await shown(codexReport({ backupAvailable: true }));
    await b.user.click(document.querySelector<HTMLButtonElement>(opener)!);
    const dialog = screen.getByRole('dialog', { name: title });
    expect(dialog.tagName).toBe('SECTION');
    expect(dialog.className).toBe('confirmation-modal');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.parentElement!.className).toBe('modal-backdrop');
    expect(document.getElementById(dialog.getAttribute('aria-describedby')!)!.textContent).toBe(description);
    expect([...dialog.children].map((child) => child.className || child.tagName)).toEqual([
      'modal-mark',
      'modal-close',
      'modal-kicker',
      'H2',
      'P',
      'modal-note',
      'modal-actions',
    ]);
    expect(dialog.querySelector('.modal-kicker')!.textContent).toBe('CODEX CONFIGURATION');
    expect(dialog.querySelector('.modal-close')!.getAttribute('aria-label')).toBe('关闭');
    expect(dialog.querySelector('.modal-note strong')!.textContent).toBe(lead);
    expect(dialog.querySelector('.modal-note')!.textContent).toBe(`${lead}需要重启 Codex 才能使配置生效`);
    const actions = [...dialog.querySelectorAll('.modal-actions button')];
    expect(actions.map((a) => [a.textContent, a.className])).toEqual([
      ['取消', 'modal-cancel'],
      [confirm, confirmClass],
    ]);
    expect(document.activeElement).toBe(actions[0]);
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['diagnose_codex_config']);
  });

  const closers: [string, () => void | Promise<void>][] = [
    ['取消', () => void fireEvent.click(screen.getByRole('button', { name: '取消' }))],
    ['the close button', () => void fireEvent.click(screen.getByRole('button', { name: '关闭' }))],
    ['Escape pressed on the page', () => void fireEvent.keyDown(document.body, { key: 'Escape' })],
    ['a press on the backdrop', () => void fireEvent.mouseDown(document.querySelector('.modal-backdrop')!)],
  ];
  for (const [name, close] of closers) {
    it(`closes without a command on ${name}`, async () => {
      const b = await shown(appliedReport(ME));
      await b.user.click(b.apply());
      expect(b.dialog()).not.toBeNull();
      await act(async () => close());
      expect(b.dialog()).toBeNull();
      expect(bridge.calls.map((c) => c.cmd)).toEqual(['diagnose_codex_config']);
      expect(b.label().textContent).toBe('当前账号已应用');
    });
  }

  it('stays open for a press that starts inside the dialog and ends on the backdrop', async () => {
    const b = await shown(appliedReport(ME));
    await b.user.click(b.apply());
    fireEvent.mouseDown(screen.getByRole('heading', { name: '确认修改 Codex 配置？' }));
    fireEvent.mouseUp(document.querySelector('.modal-backdrop')!);
    fireEvent.click(document.querySelector('.modal-backdrop')!);
    expect(b.dialog()).not.toBeNull();
  });

  it('listens for Escape only while open', async () => {
    const b = await shown(appliedReport(ME));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await b.user.click(b.apply());
    fireEvent.keyDown(document.body, { key: 'Enter' });
    expect(b.dialog()).not.toBeNull();
  });
});

describe('Codex apply and restore', () => {
  it('apply: busy on both buttons, then the report and the success line', async () => {
    const b = await shown(codexReport({ backupAvailable: true }));
    const answer = deferred();
    bridge.on('apply_codex_config', () => answer.promise);
    await b.user.click(b.apply());
    await b.user.click(screen.getByRole('button', { name: '确认修改' }));
    expect(b.dialog()).toBeNull();
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'apply_codex_config', args: { request: { accountId: ME } }, hasArgs: true });
    expect(b.apply().textContent).toBe('正在修改');
    expect(b.apply().querySelector('svg.spin')).not.toBeNull();
    expect(b.apply().disabled).toBe(true);
    expect(b.restore().disabled).toBe(true);
    await act(async () => answer.resolve(appliedReport(ME, { repairedSessions: 3 })));
    await waitFor(() => expect(b.message()).not.toBeNull());
    expect(b.message()).toBe('已应用代理配置 / gpt-6，迁移 3 个历史任务。请重启 Codex。');
    expect(b.label().textContent).toBe('当前账号已应用');
    expect(b.apply().textContent).toBe('重新应用');
    expect(b.apply().disabled).toBe(false);
    expect(b.line()).toBe('代理配置 · gpt-6');
  });

  it('restore: sent without an argument; the report turns official and restore stays usable', async () => {
    const b = await shown(appliedReport(ME));
    const answer = deferred();
    bridge.on('restore_official_codex_config', () => answer.promise);
    await b.user.click(b.restore());
    await b.user.click(screen.getByRole('button', { name: '确认还原' }));
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'restore_official_codex_config', args: undefined, hasArgs: false });
    expect(b.restore().textContent).toBe('正在还原');
    expect(b.restore().querySelector('svg.spin')).not.toBeNull();
    expect(b.apply().disabled).toBe(true);
    await act(async () => answer.resolve(codexReport({ backupAvailable: true })));
    await waitFor(() => expect(b.message()).not.toBeNull());
    expect(b.message()).toBe('已恢复首次官方配置基线。请重启 Codex。');
    expect(b.label().textContent).toBe('官方配置');
    expect(b.line()).toBe('修改前自动保存首次官方基线');
    expect(b.restore().disabled).toBe(false);
  });

  const failures: [string, string, unknown][] = [
    ['a busy task database', 'Codex 历史任务数据库正在使用，请关闭 Codex 后重试。', 'CODEX_STATE_DB_BUSY: Codex 历史任务数据库正在使用。'],
    [
      'a failed rollback, whatever codes follow it',
      '配置操作及自动回滚均失败，请勿启动 Codex，并联系技术支持。',
      'CODEX_ROLLBACK_FAILED: CODEX_STATE_DB_BUSY: 数据库正在使用。；回滚失败：CODEX_WRITE_FAILED: 无法写入。',
    ],
    ['the session store sentence', 'Codex 配置操作失败，原配置未更改。', '无法读取账号会话，请重新登录。'],
    ['a rejection that is not a text', 'Codex 配置操作失败，原配置未更改。', { code: 1 }],
  ];
  for (const [name, message, rejection] of failures) {
    it(`a failed apply from ${name} keeps the report and shows "${message}"`, async () => {
      const b = await shown(appliedReport(ME));
      bridge.on('apply_codex_config', () => {
        throw rejection;
      });
      await b.user.click(b.apply());
      await b.user.click(screen.getByRole('button', { name: '确认修改' }));
      await waitFor(() => expect(b.error()).toBe(message));
      expect(b.message()).toBeNull();
      expect(b.label().textContent).toBe('当前账号已应用');
      expect(b.apply().textContent).toBe('重新应用');
      expect(b.apply().disabled).toBe(false);
    });
  }

  it('starting an operation empties both lines; a failed restore keeps the report', async () => {
    const b = await shown(codexReport({ backupAvailable: true }));
    bridge.on('apply_codex_config', () => appliedReport(ME));
    await b.user.click(b.apply());
    await b.user.click(screen.getByRole('button', { name: '确认修改' }));
    await waitFor(() => expect(b.message()).toBe('已应用代理配置 / gpt-6。请重启 Codex。'));
    const answer = deferred();
    bridge.on('restore_official_codex_config', () => answer.promise);
    await b.user.click(b.restore());
    await b.user.click(screen.getByRole('button', { name: '确认还原' }));
    expect(b.message()).toBeNull();
    expect(b.error()).toBeNull();
    await act(async () => answer.reject('CODEX_BACKUP_NOT_FOUND: 没有可用的官方配置基线。'));
    await waitFor(() => expect(b.error()).toBe('没有可用的官方配置备份。'));
    expect(b.label().textContent).toBe('当前账号已应用');
  });
});
