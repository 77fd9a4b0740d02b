// The Codex block at the foot of the account configuration section: shows whether
// Codex points at the relay with this account, and applies or restores after a
// confirmation dialog. Only one operation runs at a time.
import { useEffect, useRef, useState } from 'preact/hooks';
import { applyCodexConfig, diagnoseCodexConfig, restoreOfficialCodexConfig } from '../api';
import {
  CONFIRM_TEXTS,
  RESTORED_MESSAGE,
  appliedMessage,
  applyButtonText,
  codexStateLabel,
  codexStatusLine,
  isAppliedHere,
  restoreButtonText,
  type CodexOperation,
} from '../codexView';
import { messageOf } from '../errors';
import { AlertIcon, CloseIcon, SpinnerIcon } from '../icons';
import type { CodexConfigReport } from '../types';

export type { CodexOperation } from '../codexView';

export interface CodexConfigActionsProps {
  // The id of the workspace's account record.
  accountId: string;
  // True when the account's API key has a key group.
  groupAssigned: boolean;
}

export interface CodexConfirmDialogProps {
  operation: CodexOperation;
  onCancel: () => void;
  onConfirm: () => void;
}

// Every Codex failure is a CustomerApiError from the Codex message table.
const CODEX_FALLBACK = 'Codex 配置操作失败，原配置未更改。';

export function CodexConfigActions({ accountId, groupAssigned }: CodexConfigActionsProps) {
  const [report, setReport] = useState<CodexConfigReport | null>(null);
  const [busyOperation, setBusyOperation] = useState<CodexOperation | ''>('');
  const [pendingOperation, setPendingOperation] = useState<CodexOperation | null>(null);
  const [codexError, setCodexError] = useState('');
  const [codexMessage, setCodexMessage] = useState('');

  // Diagnoses when first shown and when the account changes, never otherwise; an
  // answer for an account that is no longer shown changes nothing.
  useEffect(() => {
    let cancelled = false;
    setCodexError('');
    setCodexMessage('');
    setReport(null);
    diagnoseCodexConfig(accountId).then(
      (answer) => {
        if (!cancelled) setReport(answer);
      },
      (failure) => {
        if (!cancelled) setCodexError(messageOf(failure, CODEX_FALLBACK));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [accountId]);

  async function run(operation: CodexOperation) {
    setBusyOperation(operation);
    setCodexError('');
    setCodexMessage('');
    try {
      if (operation === 'apply') {
        const answer = await applyCodexConfig(accountId);
        setReport(answer);
        setCodexMessage(appliedMessage(answer?.repairedSessions));
      } else {
        const answer = await restoreOfficialCodexConfig();
        setReport(answer);
        setCodexMessage(RESTORED_MESSAGE);
      }
    } catch (failure) {
      // The previous report stays: the core has put back what it changed.
      setCodexError(messageOf(failure, CODEX_FALLBACK));
    } finally {
      setBusyOperation('');
    }
  }

  function confirm() {
    const operation = pendingOperation;
    setPendingOperation(null);
    if (operation) void run(operation);
  }

  const appliedHere = isAppliedHere(report, accountId);
  const busy = busyOperation !== '';

  return (
    <div class="codex-actions">
      <div class="codex-state">
        <div>
          <strong>Codex 一键配置</strong>
          <span class={appliedHere ? 'is-active' : undefined}>{codexStateLabel(report, accountId)}</span>
        </div>
        <p>{codexStatusLine(report, groupAssigned)}</p>
      </div>
      {codexMessage && (
        <p class="form-success" role="status">
          {codexMessage}
        </p>
      )}
      {codexError && (
        <p class="form-error" role="alert">
          {codexError}
        </p>
      )}
      <div class="codex-buttons">
        <button
          type="button"
          class="codex-apply"
          disabled={busy || !groupAssigned}
          onClick={() => setPendingOperation('apply')}
        >
          {busyOperation === 'apply' && <SpinnerIcon size={15} class="spin" aria-hidden="true" />}
          {applyButtonText(busyOperation, appliedHere)}
        </button>
        <button
          type="button"
          class="codex-restore"
          disabled={busy || report?.backupAvailable !== true}
          onClick={() => setPendingOperation('restore')}
        >
          {busyOperation === 'restore' && <SpinnerIcon size={15} class="spin" aria-hidden="true" />}
          {restoreButtonText(busyOperation)}
        </button>
      </div>
      {pendingOperation && (
        <CodexConfirmDialog operation={pendingOperation} onCancel={() => setPendingOperation(null)} onConfirm={confirm} />
      )}
    </div>
  );
}

export function CodexConfirmDialog({ operation, onCancel, onConfirm }: CodexConfirmDialogProps) {
  const cancelButton = useRef<HTMLButtonElement>(null);
  const texts = CONFIRM_TEXTS[operation];

  useEffect(() => {
    cancelButton.current?.focus();
  }, []);

  // Escape anywhere on the page cancels, but only while the dialog is open.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onCancel]);

  return (
    <div
      class="modal-backdrop"
      onMouseDown={(event) => {
        // A press that starts inside the dialog never closes it.
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <section
        class="confirmation-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="codex-confirm-title"
        aria-describedby="codex-confirm-description"
      >
        <div class="modal-mark">
          <AlertIcon size={21} aria-hidden="true" />
        </div>
        <button type="button" class="modal-close" aria-label="关闭" onClick={onCancel}>
          <CloseIcon size={18} aria-hidden="true" />
        </button>
        <span class="modal-kicker">CODEX CONFIGURATION</span>
        <h2 id="codex-confirm-title">{texts.title}</h2>
        <p id="codex-confirm-description">{texts.description}</p>
        <div class="modal-note">
          <strong>{texts.noteLead}</strong>
          <span>需要重启 Codex 才能使配置生效</span>
        </div>
        <div class="modal-actions">
          <button type="button" class="modal-cancel" ref={cancelButton} onClick={onCancel}>
            取消
          </button>
          <button
            type="button"
            class={operation === 'restore' ? 'modal-confirm is-restore' : 'modal-confirm'}
            onClick={onConfirm}
          >
            {texts.confirm}
          </button>
        </div>
      </section>
    </div>
  );
}
