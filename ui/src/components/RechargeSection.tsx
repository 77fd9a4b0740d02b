// Tops the workspace's account up with a further card code.
import { trimWhite } from '../checks';
import { PlusIcon, SpinnerIcon } from '../icons';

export interface RechargeSectionProps {
  code: string;
  recharging: boolean;
  message: string;
  onCodeChange: (code: string) => void;
  onSubmit: () => void;
}

export function RechargeSection({ code, recharging, message, onCodeChange, onSubmit }: RechargeSectionProps) {
  return (
    <section class="recharge-section" data-tour-id="recharge">
      <div class="recharge-title">
        <span class="recharge-icon">
          <PlusIcon size={18} aria-hidden="true" />
        </span>
        <div>
          <strong>增加额度</strong>
          <p>新卡密将充值到当前设备账号</p>
        </div>
      </div>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        <input
          type="text"
          placeholder="输入新卡密"
          aria-label="新卡密"
          autocomplete="off"
          required
          value={code}
          onInput={(event) => onCodeChange(event.currentTarget.value)}
        />
        <button type="submit" disabled={recharging || trimWhite(code) === ''}>
          {recharging ? (
            <>
              <SpinnerIcon size={14} class="spin" aria-hidden="true" />
              正在增加
            </>
          ) : (
            '增加额度'
          )}
        </button>
      </form>
      {message && (
        <p class="form-success" role="status">
          {message}
        </p>
      )}
    </section>
  );
}
